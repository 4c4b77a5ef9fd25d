// Faults injected under the file layer on Windows, as tests/support/faults.cpp does on Linux:
// this program's own WriteFile, ReadFile, MoveFileExW and FlushFileBuffers stand in the import
// slots the Windows headers call through (__imp_...), so the shipped code runs unchanged and
// meets a full disk, a failing rename or an I/O error where a real one would hit it. Only
// handles of disk files are touched.
#include <windows.h>

#include <string>

#include "support/fault_state.h"

namespace faults {

namespace {
using state::due;
using state::record;

// Calls that fail: on Windows only GetFileInformationByHandle and SetFileInformationByHandle,
// whatever the handle's name.
bool injected(const char* call) {
    const int error = state::injectedError(call, "");
    if (error != 0) ::SetLastError(static_cast<DWORD>(error));
    return error != 0;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

BOOL WINAPI getFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
    static auto next = real<decltype(&getFileInformationByHandle)>("GetFileInformationByHandle");
    if (injected("GetFileInformationByHandle")) return FALSE;
    return next(h, info);
}

BOOL WINAPI setFileInformationByHandle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
    static auto next = real<decltype(&setFileInformationByHandle)>("SetFileInformationByHandle");
    if (injected("SetFileInformationByHandle")) return FALSE;
    return next(h, kind, info, size);
}

bool isDiskFile(HANDLE h) { return ::GetFileType(h) == FILE_TYPE_DISK; }

unsigned long long indexOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return 0;
    return (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

BOOL WINAPI writeFile(HANDLE h, LPCVOID data, DWORD n, LPDWORD written, LPOVERLAPPED at) {
    static auto next = real<decltype(&writeFile)>("WriteFile");
    if (isDiskFile(h)) {
        if (writesReturnZero) {
            if (written) *written = 0;
            return TRUE;
        }
        long long budget = writeBudget;
        if (budget >= 0) {
            if (budget == 0) {
                ::SetLastError(ERROR_DISK_FULL);
                return FALSE;
            }
            if (static_cast<long long>(n) > budget) n = static_cast<DWORD>(budget);
            BOOL ok = next(h, data, n, written, at);
            if (ok && written) writeBudget -= *written;
            return ok;
        }
    }
    return next(h, data, n, written, at);
}

BOOL WINAPI readFile(HANDLE h, LPVOID data, DWORD n, LPDWORD got, LPOVERLAPPED at) {
    static auto next = real<decltype(&readFile)>("ReadFile");
    if (readsFail && isDiskFile(h)) {
        ::SetLastError(ERROR_CRC);
        return FALSE;
    }
    return next(h, data, n, got, at);
}

BOOL WINAPI flushFileBuffers(HANDLE h) {
    static auto next = real<decltype(&flushFileBuffers)>("FlushFileBuffers");
    BOOL ok = next(h);
    if (ok) record({Event::DataSynced, indexOf(h), {}});
    return ok;
}

BOOL WINAPI moveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    static auto next = real<decltype(&moveFileExW)>("MoveFileExW");
    if (due(failRenameNumber)) {
        ::SetLastError(ERROR_CRC);
        return FALSE;
    }
    unsigned long long index = 0;
    HANDLE h = ::CreateFileW(from, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        index = indexOf(h);
        ::CloseHandle(h);
    }
    BOOL ok = next(from, to, flags);
    if (ok) {
        int n = ::WideCharToMultiByte(CP_UTF8, 0, to, -1, nullptr, 0, nullptr, nullptr);
        std::string path(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, to, -1, path.data(), n, nullptr, nullptr);
        record({Event::Renamed, index, path});
    }
    return ok;
}
}  // namespace

}  // namespace faults

// The import slots: taken before the import library's, so every call of the program lands here.
extern "C" {
__attribute__((used)) decltype(&faults::writeFile) __imp_WriteFile = faults::writeFile;
__attribute__((used)) decltype(&faults::readFile) __imp_ReadFile = faults::readFile;
__attribute__((used)) decltype(&faults::flushFileBuffers) __imp_FlushFileBuffers = faults::flushFileBuffers;
__attribute__((used)) decltype(&faults::moveFileExW) __imp_MoveFileExW = faults::moveFileExW;
__attribute__((used)) decltype(&faults::getFileInformationByHandle) __imp_GetFileInformationByHandle =
    faults::getFileInformationByHandle;
__attribute__((used)) decltype(&faults::setFileInformationByHandle) __imp_SetFileInformationByHandle =
    faults::setFileInformationByHandle;
}
