// The verdict on one driver file and its quarantine.
#pragma once

#include <windows.h>

#include <memory>

#include "WideText.h"

// A quarantined file keeps its full name with this suffix, in the same directory.
inline constexpr WCHAR kQuarantineSuffix[] = TEXT(".qelbackup");

// The directories swept, as environment templates; the list ends with a null entry.
inline constexpr const WCHAR* kDirectoryTemplates[] = {TEXT("%SystemRoot%\\System32\\Drivers"), nullptr};

// Expands one template as the sweep does; false when it can't be expanded or does not fit.
bool ExpandDirectoryTemplate(const WCHAR* pattern, WString& directory);

// True when the path ends with ".qelbackup", exactly: such a file is never judged again.
bool HasQuarantineSuffix(const WCHAR* path);

// Which test ended the verdict; Infected when all of them passed.
enum class FileVerdict { Infected, Suffix, Copyright, Open, Size, Map, Certificate };

const char* FileVerdictName(FileVerdict verdict); // "infected", "suffix", ...

FileVerdict JudgeVirusFile(const WCHAR* path);
bool IsVirusFile(const WCHAR* path);

// The first LegalCopyright value of the file's version resource; copyright untouched when none.
bool GetLegalCopyright(const WCHAR* path, WString& copyright);

// Copies the certificate table out of a view of the file's first viewSize bytes. Returns
// no buffer (size untouched) when the file has none or any read lies outside those bytes.
std::unique_ptr<BYTE[]> GetCertificateData(const BYTE* image, DWORD viewSize, DWORD& size);

// Renames the file to path + ".qelbackup", or deletes it when the rename fails.
void QuarantineFile(const WCHAR* path);
