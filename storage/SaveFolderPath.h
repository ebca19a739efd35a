#pragma once

#include <QString>
#include <QStringList>

namespace zelvo {

// Finds or creates the folders of a received name below the save directory.
//
// The walk goes from an open descriptor of the save directory one component
// at a time (openat), so each step costs the same however deep the name is,
// and no step ever follows a symbolic link: a link anywhere below the save
// directory could lead out of it, so a name through one is refused.  The
// whole name is checked before anything is created, and a creation that
// fails part-way removes the folders this call made, so a name that is not
// taken leaves nothing behind.
class SaveFolderPath {
public:
    // What resolve() found.  Owns dirFd: it is closed when the Result goes
    // unless the caller takes it with takeDirFd().
    struct Result {
        // The save directory's canonical path + "/" + the folders; empty on
        // error.  A very deep name can make this longer than PATH_MAX, so
        // files are best made through dirFd.
        QString folder;
        // Why the folders cannot be used, for the user; empty on success.
        QString error;
        // O_PATH descriptor of the folder (usable as the directory of
        // openat, mkdirat, renameat, unlinkat and fstatat; reopen "." with
        // O_RDONLY to fsync it); -1 on error.
        int dirFd = -1;
        // Paths of the folders this call made, outermost first: a file
        // given up takes those that are still empty with it.
        QStringList madeFolders;

        bool ok() const { return error.isEmpty(); }
        // Hands the descriptor over: the caller closes it.
        int takeDirFd();

        Result() = default;
        Result(Result &&other) noexcept;
        Result &operator=(Result &&other) noexcept;
        Result(const Result &) = delete;
        Result &operator=(const Result &) = delete;
        ~Result();
    };

    // The save directory, opened once for a name: what the walk starts
    // from.  saveRoot may itself be a symbolic link (followed); the result's
    // folder is its canonical path, told from the open descriptor, so the
    // path names the very directory the walk starts from.  On failure the
    // error says the save directory does not exist, that it is the home
    // folder itself (never a save folder: files there could be read as the
    // user's own settings and start-up entries), or, when it could not
    // be opened for another reason (no descriptor left, no permission), the
    // cause from SystemErrorText.
    static Result openRoot(const QString &saveRoot);

    // The folders of a received name, below the save directory opened with
    // openRoot() (failed or not).  folders: the folder components of the
    // name in order, without its file name; an empty list gives the save
    // directory itself.  A component that is empty, "." or "..", or holds
    // "/" or NUL, is refused.  shownName names the file in the refusal text
    // (default: the folders joined by "/").
    //
    // Refused when a component exists but is not a folder or is a symbolic
    // link; an error when a folder cannot be opened or made (with the cause
    // from SystemErrorText).  New folders get 0777 less the umask.
    static Result resolve(Result root, const QStringList &folders, const QString &shownName = QString());

    // The text a name is refused with when one of its folders is not a
    // folder inside the save directory; shownName names the file.
    static QString refusal(const QString &shownName);
};

} // namespace zelvo
