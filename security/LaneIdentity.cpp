#include "LaneIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "Sha256.h"

namespace zelvo {

namespace {

// Larger than any key and certificate written here; a longer file is not one.
constexpr qint64 MaxFileBytes = 64 * 1024;
// The certificate is pinned by its fingerprint, not judged by its dates; it
// only has to stay valid for TLS to take it.
constexpr long ValidDays = 100 * 365;

struct Free {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The key and certificate as one PEM text; empty when OpenSSL fails.
QByteArray makeIdentityPem()
{
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    Owned<X509> cert(X509_new());
    if (!key || !cert)
        return {};
    unsigned char serialBytes[16];
    if (RAND_bytes(serialBytes, sizeof serialBytes) != 1)
        return {};
    serialBytes[0] &= 0x7f; // a positive serial number
    Owned<BIGNUM> serial(BN_bin2bn(serialBytes, sizeof serialBytes, nullptr));
    X509_NAME *name = X509_get_subject_name(cert.get());
    const auto *cn = reinterpret_cast<const unsigned char *>("Zelvo Transfer lane");
    bool ok = serial && X509_set_version(cert.get(), X509_VERSION_3) == 1
        && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr
        // A day back, so that a peer whose clock is a little behind takes it.
        && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 60 * 60) != nullptr
        && X509_time_adj_ex(X509_getm_notAfter(cert.get()), ValidDays, 0, nullptr) != nullptr
        && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) == 1
        && X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1
        && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    ok = ok && out && PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1
        && PEM_write_bio_X509(out.get(), cert.get()) == 1;
    if (!ok)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, qsizetype(length));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString LaneIdentity::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/zelvo-transfer");
}

QByteArray LaneIdentity::fingerprint() const
{
    return Sha256::hexOf(m_certificate.toDer());
}

bool LaneIdentity::loadOrCreate(const QString &folder)
{
    m_error.clear();
    const QString path = folder + QLatin1Char('/') + QLatin1String(FileName);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return load(path);
    // Made private from the start; an existing folder is left as it is (the
    // file's own mode keeps the key private).
    QDir().mkpath(QFileInfo(folder).absolutePath());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("cannot make %1: %2").arg(folder, systemError(errno)));
    return create(folder, path);
}

bool LaneIdentity::load(const QString &path)
{
    // No following a link: the file must be this user's own, private file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(path, systemError(errno)));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("cannot open %1").arg(path));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(QStringLiteral("cannot read %1: %2").arg(path, systemError(errno)));
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return fail(QStringLiteral("%1 is not a file of this user; remove it to make a new identity").arg(path));
    if ((st.st_mode & 077) != 0)
        return fail(QStringLiteral("%1 is readable by others (mode %2), so its key is not private any more; "
                                   "remove it to make a new identity")
                        .arg(path)
                        .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
    if (st.st_size > MaxFileBytes)
        return fail(QStringLiteral("%1 is too large to be an identity").arg(path));
    const QByteArray pem = file.read(MaxFileBytes);

    // The key and the certificate must belong to each other.
    Owned<BIO> in(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Owned<EVP_PKEY> key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
    Owned<X509> cert(key ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1)
        return fail(QStringLiteral("%1 holds no usable key and certificate; remove it to make a new identity").arg(path));
    m_key = QSslKey(pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    m_certificate = QSslCertificate(pem.mid(pem.indexOf("-----BEGIN CERTIFICATE-----")), QSsl::Pem);
    if (!isValid())
        return fail(QStringLiteral("%1 holds a key that the TLS socket does not take (only EC keys are used)").arg(path));
    return true;
}

bool LaneIdentity::create(const QString &folder, const QString &path)
{
    const QByteArray pem = makeIdentityPem();
    if (pem.isEmpty())
        return fail(QStringLiteral("OpenSSL could not make a key and certificate"));

    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.lane-identity-XXXXXX"));
    // mkostemp creates the file with mode 0600 before any byte is in it.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot write in %1: %2").arg(folder, systemError(errno)));
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, pem) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        return fail(QStringLiteral("cannot write in %1: %2").arg(folder, systemError(writeError)));
    }
    // link() fails when another program put its identity in place first;
    // that one is used then, so both programs present the same.
    const bool linked = ::link(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (!linked && linkError != EEXIST)
        return fail(QStringLiteral("cannot write %1: %2").arg(path, systemError(linkError)));
    if (linked) {
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return load(path);
}

bool LaneIdentity::fail(const QString &reason)
{
    m_certificate = QSslCertificate();
    m_key = QSslKey();
    m_error = reason;
    return false;
}

} // namespace zelvo
