#include "base/install/StandInCerts.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {
template <auto Free> struct Freer {
    template <typename T> void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;

constexpr long kDays = 3650;

Key newKey() {
    return Key(EVP_EC_gen("P-256"));
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

Cert newCert(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
             long serial) {
    Cert cert(X509_new());
    if (!cert)
        return {};
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kDays * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        ok = ok && addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        ok = ok &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok = ok && addExtension(cert.get(), signer, NID_name_constraints,
                                "critical,permitted;IP:127.0.0.0/255.0.0.0,"
                                "permitted;DNS:localhost");
    }
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        return {};
    return cert;
}

// Written whole to a new file of this user alone, then renamed into place.
bool writePrivate(const QString& path, const QByteArray& bytes) {
    const QString fresh = path + QStringLiteral(".new");
    const QByteArray name = QFile::encodeName(fresh);
    ::unlink(name.constData());
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    qsizetype done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(name.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

QByteArray pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

QByteArray pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

bool usable(const StandInCerts& c) {
    const auto ca = QSslCertificate::fromPath(c.caPem);
    const auto server = QSslCertificate::fromPath(c.serverPem);
    QFile key(c.serverKey);
    if (ca.size() != 1 || server.size() != 1 || !key.open(QIODevice::ReadOnly))
        return false;
    const QDateTime soon = QDateTime::currentDateTimeUtc().addDays(30);
    return !QSslKey(&key, QSsl::Ec).isNull() && server.first().expiryDate() > soon &&
           server.first().issuerDisplayName() == ca.first().subjectDisplayName();
}
} // namespace

StandInCerts EnsureStandInCerts(const QString& folder) {
    StandInCerts c;
    const QDir dir(folder);
    c.caPem = dir.filePath(QStringLiteral("ca.pem"));
    c.serverPem = dir.filePath(QStringLiteral("server.pem"));
    c.serverKey = dir.filePath(QStringLiteral("server.key"));
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        c.failure = QStringLiteral("无法建立文件夹 %1").arg(folder);
        return c;
    }
    if (usable(c))
        return c;
    Key authorityKey = newKey(), serverKey = newKey();
    if (!authorityKey || !serverKey) {
        c.failure = QStringLiteral("无法生成密钥");
        return c;
    }
    // Serial numbers from the clock: a browser that saw an earlier CA of this name tells them
    // apart.
    const long serial = long(::time(nullptr));
    Cert authority =
        newCert(authorityKey.get(), "Zembrit 本机模拟服务 CA", nullptr, authorityKey.get(), serial);
    Cert server = authority ? newCert(serverKey.get(), "127.0.0.1", authority.get(),
                                      authorityKey.get(), serial + 1)
                            : Cert();
    if (!server) {
        c.failure = QStringLiteral("无法生成证书");
        return c;
    }
    if (!writePrivate(caKey, pem(authorityKey.get())) ||
        !writePrivate(c.serverKey, pem(serverKey.get())) ||
        !writePrivate(c.caPem, pem(authority.get())) ||
        !writePrivate(c.serverPem, pem(server.get()))) {
        c.failure = QStringLiteral("无法写入 %1").arg(folder);
        return c;
    }
    return c;
}
