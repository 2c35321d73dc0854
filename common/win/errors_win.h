#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace tw::win {

// The system's message for a Win32 error code, without its trailing line break.
std::string systemMessage(DWORD code);

// The message for an error code of a system DLL that keeps its own message table (winhttp.dll
// for the 12000 codes), else the system's, else "" (Wine's DLLs have no such tables).
std::string moduleMessage(HMODULE module, DWORD code);

// A file-system error as "op path: system message", carrying the code.
Error fileError(std::string_view op, std::string_view path, DWORD code);

// The error of a Win32 or COM call: "[code 0xhex] system message", carrying the code.
Error callError(DWORD code);
Error hresultError(HRESULT hr);

}  // namespace tw::win
