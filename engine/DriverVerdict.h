// The verdict on one driver file.
#pragma once

#include <windows.h>

#include <memory>

#include "WString.h"

// Which test ended the verdict; Infected when all of them passed.
enum class FileVerdict { Infected, Suffix, Copyright, Open, Size, Map, Certificate };

const char* FileVerdictName(FileVerdict verdict); // "infected", "suffix", ...

// With pdwCallError, the Win32 error of the call that ended the verdict: ERROR_SUCCESS when
// a test of what was read ended it, not a failed call.
FileVerdict JudgeVirusFile(const WCHAR* path, DWORD* pdwCallError = nullptr);
bool IsVirusFile(const WCHAR* path);

// The first LegalCopyright value of the file's version resource; copyright untouched when none.
bool GetLegalCopyright(const WCHAR* path, WString& copyright);

// Copies the certificate table out of a view of the file's first viewSize bytes. Returns
// no buffer (size untouched) when the file has none or any read lies outside those bytes.
std::unique_ptr<BYTE[]> GetCertificateData(const BYTE* image, DWORD viewSize, DWORD& size);
