/*
 * Judges each file given and writes one tab-separated line for it (verdict, reason, name),
 * returning the found status when any file is infected.
 */
#include "Explain.h"

#include "Console.h"
#include "DriverFiles.h"
#include "ExitCodes.h"

// The file name is written exactly as given: scripts read this output.
int Explain(const std::vector<WString>& files)
{
    bool anyInfected = false;
    for (const WString& file : files) {
        const FileVerdict verdict = JudgeVirusFile(file.c_str());
        const bool infected = verdict == FileVerdict::Infected;
        anyInfected = anyInfected || infected;
        // An infected file's reason is "-"; any other verdict is written by its own name, after
        // the word clean.
        const std::string reason = infected ? "-" : FileVerdictName(verdict);
        WriteText(Stream::Out,
                  FromUtf8((infected ? "infected\t" : "clean\t") + reason + "\t") + file + TEXT("\n"));
    }
    return anyInfected ? kExitFound : kExitClean;
}
