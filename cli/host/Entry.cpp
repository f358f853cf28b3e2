#include "HostName.h"
#include "ScanMain.h"

int main(int argc, char** argv)
{
    std::vector<WString> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(FromUtf8Escaped(argv[i])); // a path keeps its bytes, UTF-8 or not
    return ScanMain(args);
}
