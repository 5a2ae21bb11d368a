#include "SmtpTransfer.h"

#include "MailMessage.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using StringList = std::unique_ptr<curl_slist, ListDeleter>;

// The message is read by the library piece by piece.
struct Upload {
    const QByteArray* data;
    qsizetype offset = 0;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* userdata) {
    auto* upload = static_cast<Upload*>(userdata);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(upload->data->size() - upload->offset);
    const size_t n = left < room ? left : room;
    std::memcpy(buffer, upload->data->constData() + upload->offset, n);
    upload->offset += static_cast<qsizetype>(n);
    return n;
}

// Keeps the server's last refusal (a 4xx or 5xx reply line): the library's own message often gives
// only the code. Only server replies are looked at, never what the client sent (that holds the login).
int KeepServerRefusal(CURL*, curl_infotype type, char* data, size_t size, void* userdata) {
    if (type == CURLINFO_HEADER_IN && size > 0 && (data[0] == '4' || data[0] == '5')) {
        auto* refusal = static_cast<QByteArray*>(userdata);
        *refusal = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
    }
    return 0;
}

QString UrlHost(const QString& host) {
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

} // namespace

void InitMailTransfer() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString TransferMail(const MailSettings& account, const QStringList& recipients, const QByteArray& message) {
    InitMailTransfer();
    EasyHandle curl(curl_easy_init());
    if (!curl)
        return QStringLiteral("The mail library could not be initialised.");

    // A quoted local part may hold a line break, which would end the SMTP command and start
    // another: no address with a control character goes into the envelope.
    for (const QString& address : recipients + QStringList{account.sender}) {
        if (std::any_of(address.cbegin(), address.cend(),
                        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
            return QStringLiteral("The mail address \"%1\" holds a line break or another control character.")
                .arg(address.simplified());
    }

    StringList rcpt;
    for (const QString& address : recipients) {
        const QByteArray bare = '<' + EnvelopeAddress(address).toUtf8() + '>';
        curl_slist* grown = curl_slist_append(rcpt.get(), bare.constData());
        if (!grown)
            return QStringLiteral("Out of memory.");
        rcpt.release();
        rcpt.reset(grown);
    }

    const QByteArray url =
        "smtps://" + UrlHost(account.host).toUtf8() + ':' + QByteArray::number(account.port);
    const QByteArray user = account.sender.toUtf8();
    const QByteArray password = account.password.toUtf8();
    const QByteArray from = '<' + EnvelopeAddress(account.sender).toUtf8() + '>';
    const QByteArray caFile = account.caFile.toLocal8Bit();

    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray refusal;
    Upload upload{&message};

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtps");
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    else // the system's store: on Windows its certificate store, elsewhere OpenSSL's default paths
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadMessage);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Verbose output goes to the callback only, which keeps nothing but the server's refusals.
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, KeepServerRefusal);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &refusal);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

    const CURLcode result = curl_easy_perform(h);
    if (result == CURLE_OK)
        return QString();
    QString text = errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer).trimmed()
                                          : QString::fromUtf8(curl_easy_strerror(result));
    if (!refusal.isEmpty() && !text.contains(QString::fromUtf8(refusal)))
        text += QStringLiteral(" (") + QString::fromUtf8(refusal) + QLatin1Char(')');
    return text;
}
