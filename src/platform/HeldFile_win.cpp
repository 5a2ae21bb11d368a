#include "HeldFile.h"

#include "WinFiles.h"

#include <QDir>

#include <windows.h>

#include <utility>

HeldFile::HeldFile(HeldFile&& other) noexcept
    : readPath_(std::exchange(other.readPath_, QString())), handle_(std::exchange(other.handle_, nullptr)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        Close();
        readPath_ = std::exchange(other.readPath_, QString());
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

HeldFile::~HeldFile() {
    Close();
}

bool HeldFile::Open(const QString& path, QString& error) {
    Close();
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Read sharing only: nobody may write, rename, delete or replace the file while it is held;
    // readers that open it by name for reading still can.
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = QString::fromStdWString(winfiles::ErrorText(GetLastError()));
        return false;
    }
    handle_ = handle;
    readPath_ = path;
    return true;
}

void HeldFile::Close() {
    if (handle_)
        CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    readPath_.clear();
}
