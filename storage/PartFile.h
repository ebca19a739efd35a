#pragma once

#include <QByteArrayView>
#include <QString>

namespace zelvo {

// Where a received file's content is written until the file is complete:
// a file in the folder the file goes to, readable by the owner only.  Where
// the file system allows, it has no name at all while it is written, so a
// transfer cut off by a crash leaves nothing in the folder; it gets its
// hidden name (".zelvo-part-" and six random characters) only when it is
// handed over to be put in place.  Destroyed before that, it takes its
// content with it.
//
// Made through the folder's descriptor, so the folder is not looked up by
// its path again, however deep it lies.
class PartFile {
public:
    static constexpr char NamePrefix[] = ".zelvo-part-";

    PartFile() = default;
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Makes the file in the folder open as folderFd (an O_PATH descriptor,
    // which now belongs to this object) whose path is folderPath.  On
    // failure returns false with errno set; folderFd is closed then.
    bool open(int folderFd, const QString &folderPath);

    // Appends bytes; false with errno set when not all of them were written.
    bool write(QByteArrayView bytes);

    // The open descriptor, -1 when none.
    int handle() const { return m_fd; }

    // Gives the file its hidden name, if it has none yet, and hands over
    // its open descriptor (which the caller closes) and the path of that
    // name; nothing is left to this object.  On failure returns -1 with
    // errno set and the file is gone.
    int release(QString *path);

private:
    void discard();

    int m_fd = -1;
    int m_folderFd = -1;
    QString m_folderPath;
    QByteArray m_name; // empty while the file has no name
};

} // namespace zelvo
