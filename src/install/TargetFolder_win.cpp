// The extraction's file layer on Windows. Win32 reaches files by path, so every folder on the way
// from the target down is opened and held (winfiles::OpenFolder): a reparse point there is refused,
// and a held folder cannot be renamed or replaced by a junction until the extraction is done.
#include "TargetFolder.h"

#include "FileRetry.h"
#include "WinFiles.h"

#include <QCoreApplication>
#include <QDir>

#include <vector>

struct OpenedFolder::Native {
    std::wstring path; // native separators, no trailing one
    std::vector<std::shared_ptr<winfiles::Handle>> chain;
};

struct PendingFile::Native {
    std::wstring tempPath;
    winfiles::Handle file;
    bool committed = false;
};

OpenedFolder::OpenedFolder() = default;
OpenedFolder::OpenedFolder(OpenedFolder&&) noexcept = default;
OpenedFolder& OpenedFolder::operator=(OpenedFolder&&) noexcept = default;
OpenedFolder::~OpenedFolder() = default;
void OpenedFolder::reset(std::unique_ptr<Native> native) {
    native_ = std::move(native);
}

namespace {
std::wstring wide(const QString& text) {
    return QDir::toNativeSeparators(text).toStdWString();
}

QString systemText(unsigned long code) {
    return QString::fromStdWString(winfiles::ErrorText(code));
}
} // namespace

bool TargetFolder::openRoot(QString& error) {
    // The target itself is opened as the system finds it, as on Unix; only what lies below it must
    // not be a link.
    auto handle = std::make_shared<winfiles::Handle>();
    std::wstring path = wide(path_);
    while (path.size() > 3 && (path.back() == L'\\'))
        path.pop_back();
    if (const unsigned long code = winfiles::OpenFolder(path, *handle, winfiles::Links::Follow)) {
        error = FileError(path_, systemText(code));
        return false;
    }
    auto native = std::make_unique<OpenedFolder::Native>();
    native->path = path;
    native->chain.push_back(std::move(handle));
    root_.reset(std::move(native));
    return true;
}

quint64 TargetFolder::FreeBytes() const {
    unsigned long long bytes = 0;
    if (!winfiles::FreeBytes(root_.native().path + L'\\', bytes))
        return ~quint64(0); // unknown: let the writing itself report a full disk
    return bytes;
}

bool TargetFolder::OpenFolder(const QStringList& parts, OpenedFolder& folder, QString& error) const {
    auto native = std::make_unique<OpenedFolder::Native>(root_.native());
    QString shown = path_;
    for (const QString& part : parts) {
        shown += QLatin1Char('/') + part;
        native->path += L'\\' + part.toStdWString();
        if (const unsigned long code = winfiles::MakeFolder(native->path)) {
            error = FileError(shown, systemText(code));
            return false;
        }
        auto handle = std::make_shared<winfiles::Handle>();
        if (const unsigned long code = winfiles::OpenFolder(native->path, *handle, winfiles::Links::Refuse)) {
            error = code == winfiles::ReparsePointRefused ? LinkRefused(shown) : FileError(shown, systemText(code));
            return false;
        }
        native->chain.push_back(std::move(handle));
    }
    folder.reset(std::move(native));
    return true;
}

PendingFile::PendingFile(const OpenedFolder& folder, QString displayPath)
    : folder_(folder), displayPath_(std::move(displayPath)), native_(std::make_unique<Native>()) {}

PendingFile::~PendingFile() {
    native_->file.Close();
    if (!native_->committed && !native_->tempPath.empty())
        winfiles::RemoveFile(native_->tempPath);
}

bool PendingFile::Create(QString& error) {
    // A name that no package file uses; retried a bounded number of times if one exists already.
    Native& file = *native_;
    unsigned long code = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.tempPath = folder_.native().path + L'\\' +
                        QString::fromLatin1(PendingFilePrefix).toStdWString() +
                        std::to_wstring(QCoreApplication::applicationPid()) + L'-' + std::to_wstring(attempt);
        code = winfiles::CreateNewFile(file.tempPath, file.file);
        if (code == 0)
            return true;
        if (code != winfiles::FileExists)
            break;
    }
    error = FileError(displayPath_, systemText(code));
    file.tempPath.clear();
    return false;
}

bool PendingFile::Write(const char* data, std::size_t size, QString& error) {
    if (const unsigned long code = winfiles::WriteAll(native_->file, data, size)) {
        error = FileError(displayPath_, systemText(code));
        return false;
    }
    return true;
}

bool PendingFile::Commit(const QString& finalName, unsigned /*mode*/, QString& error) {
    // Windows keeps no Unix mode bits; files get the folder's inherited permissions.
    Native& file = *native_;
    if (const unsigned long code = file.file.Close()) {
        error = FileError(displayPath_, systemText(code));
        return false;
    }
    const std::wstring finalPath = folder_.native().path + L'\\' + finalName.toStdWString();
    // A scanner opens a new file the moment it is closed: the rename is tried again while that
    // refusal is passing.
    const FileOutcome renamed = RetryFileStep([&] {
        const unsigned long code = winfiles::ReplaceWith(file.tempPath, finalPath);
        return FileOutcome{code, code ? systemText(code) : QString(), winfiles::IsPassingRefusal(code)};
    });
    if (!renamed) {
        error = FileError(displayPath_, renamed.text);
        return false;
    }
    file.committed = true;
    return true;
}

std::FILE* OpenReadStream(const QString& path) {
    return _wfopen(wide(path).c_str(), L"rb");
}
