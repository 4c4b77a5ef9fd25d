// Faults injected under the file layer on Windows, as tests/support/faults.cpp does on Linux:
// this program's own WriteFile, ReadFile, MoveFileExW and FlushFileBuffers stand in the import
// slots the Windows headers call through (__imp_...), so the shipped code runs unchanged and
// meets a full disk, a failing rename or an I/O error where a real one would hit it. Only
// handles of disk files are touched.
#include <windows.h>

#include <mutex>

#include "support/faults.h"

namespace faults {

std::atomic<long long> writeBudget{-1};
std::atomic<bool> writesReturnZero{false};
std::atomic<bool> readsFail{false};
std::atomic<int> failRenameNumber{0};

namespace {
std::mutex eventsMutex;
std::vector<Event> recorded;

void record(Event::Kind kind, unsigned long long index, std::string path) {
    std::lock_guard<std::mutex> lock(eventsMutex);
    recorded.push_back({kind, index, std::move(path)});
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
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
    if (ok) record(Event::DataSynced, indexOf(h), {});
    return ok;
}

BOOL WINAPI moveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    static auto next = real<decltype(&moveFileExW)>("MoveFileExW");
    int number = failRenameNumber;
    if (number > 0) {
        failRenameNumber = number - 1;
        if (number == 1) {
            ::SetLastError(ERROR_CRC);
            return FALSE;
        }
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
        record(Event::Renamed, index, path);
    }
    return ok;
}
}  // namespace

std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(eventsMutex);
    return recorded;
}

void reset() {
    writeBudget = -1;
    writesReturnZero = false;
    readsFail = false;
    failRenameNumber = 0;
    std::lock_guard<std::mutex> lock(eventsMutex);
    recorded.clear();
}

}  // namespace faults

// The import slots: taken before the import library's, so every call of the program lands here.
extern "C" {
__attribute__((used)) decltype(&faults::writeFile) __imp_WriteFile = faults::writeFile;
__attribute__((used)) decltype(&faults::readFile) __imp_ReadFile = faults::readFile;
__attribute__((used)) decltype(&faults::flushFileBuffers) __imp_FlushFileBuffers = faults::flushFileBuffers;
__attribute__((used)) decltype(&faults::moveFileExW) __imp_MoveFileExW = faults::moveFileExW;
}
