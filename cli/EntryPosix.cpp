/*
 * Converts each argument after the program name from UTF-8 and hands them to ScanMain.
 */
#include "ScanMain.h"

int main(int argc, char** argv)
{
    std::vector<WString> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(FromUtf8(argv[i]));
    return ScanMain(args);
}
