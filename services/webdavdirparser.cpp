/*
 * Fetches the listing of one folder over the network and turns the multistatus answer into sorted
 * entries. startListing() sends the request and connects the reply's signals; the size and
 * encoding checks may abort it on the way, and replyFinished() passes a finished reply to
 * readAnswer(), which fills m_entries. m_pendingReply tells the current reply from stray ones, so
 * handlers compare with it before they touch the state. The end comes through dispose(), which
 * waits until the reply is idle, releases it and emits the finished() that m_finishOwed records.
 * The parsing itself is static and keeps no state between answers.
 */
#include "webdavdirparser.h"

#include "logcategories.h"
#include "transferdeadline.h"
#include "webdavclient.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QLocale>
#include <QNetworkReply>
#include <QUrl>

#include <algorithm>

namespace {

// Compared with an element's namespace, not with its prefix, since a document may bind any prefix
// to it.
const QString kDav = QStringLiteral("DAV:");

// The element's name without its prefix, whatever namespace it is in.
QString localName(const QDomNode& node)
{
    const QString local = node.localName();
    if (!local.isEmpty())
        return local;
    // "D:href" gives "href"; without a colon indexOf() gives -1, so mid(0) keeps the whole name.
    const QString name = node.nodeName();
    return name.mid(name.indexOf(QLatin1Char(':')) + 1);
}

// Looks at direct children only and gives the first match. Without one the result is a null
// element, whose text() is empty, so callers may chain on it.
QDomElement child(const QDomElement& parent, const QString& name)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (localName(e) == name)
            return e;
    }
    return QDomElement();
}

// Every descendant of that name, in document order, walked without recursion.
QList<QDomElement> descendants(const QDomElement& root, const QString& name)
{
    QList<QDomElement> found;
    QDomNode node = root.firstChild();
    while (!node.isNull() && node != root) {
        if (node.isElement() && localName(node) == name)
            found << node.toElement();
        // A match is descended into as well, so matches nested in it are found too.
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        // At the end of a branch, climbs to the nearest ancestor that has a next sibling. Stopping
        // at root keeps the walk from running on into root's own siblings.
        while (!node.isNull() && node != root && node.nextSibling().isNull())
            node = node.parentNode();
        if (node.isNull() || node == root)
            break;
        node = node.nextSibling();
    }
    return found;
}

// Finds "dt" under any prefix; an empty string when the element has no such attribute.
QString attributeByLocalName(const QDomElement& element, const QString& name)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomNode attribute = attributes.item(i);
        if (localName(attribute) == name)
            return attribute.nodeValue();
    }
    return QString();
}

// "HTTP/1.1 200 OK" gives 200: the text between the first and the second blank.
int statusCode(const QString& status)
{
    // A text without blanks is read whole, since first is then -1 and mid(0) takes all of it:
    // "404" gives 404. Text that is no number gives 0.
    const int first = status.indexOf(QLatin1Char(' '));
    const int second = status.indexOf(QLatin1Char(' '), first + 1);
    const QString code = second < 0 ? status.mid(first + 1) : status.mid(first + 1, second - first - 1);
    return code.toInt();
}

// The path an href names: absolute URLs by their path component.
QString hrefPath(const QString& decoded, const QString& raw)
{
    // An absolute URL is parsed from the raw text: in the decoded one a "%23" of a file name has
    // become "#", and QUrl would cut the path there as a fragment.
    if (!decoded.startsWith(QLatin1String("http")))
        return decoded;
    return QUrl(raw).path(QUrl::FullyDecoded);
}

// count decimal digits at pos of text, or -1.
int digitsAt(const QString& text, int pos, int count)
{
    // The caller makes sure that text reaches to pos + count, as at() does not accept a position
    // beyond the end. Only ASCII digits count, so signs, blanks and digits of other scripts give
    // -1.
    int value = 0;
    for (int i = pos; i < pos + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "Sun, 06 Nov 1994 08:49:37" at the start of text, in exactly this form and with the week day of
// its date, as the local time it names; anything else is invalid, and left to the general reading.
QDateTime readRfc1123(const QString& text)
{
    static const char* const days[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // The sample form has 25 characters. The length is tested first because the at() calls here
    // and the digitsAt() calls below rely on it.
    if (text.size() < 25 || text.at(3) != QLatin1Char(',') || text.at(4) != QLatin1Char(' ')
        || text.at(7) != QLatin1Char(' ') || text.at(11) != QLatin1Char(' ') || text.at(16) != QLatin1Char(' ')
        || text.at(19) != QLatin1Char(':') || text.at(22) != QLatin1Char(':'))
        return QDateTime();
    const int day = digitsAt(text, 5, 2);
    const int year = digitsAt(text, 12, 4);
    const int hour = digitsAt(text, 17, 2);
    const int minute = digitsAt(text, 20, 2);
    const int second = digitsAt(text, 23, 2);
    int month = 0;
    // "Nov" stands at index 10 and gives 11; an unknown name leaves 0, which makes the date
    // invalid below.
    for (int m = 0; m < 12 && month == 0; ++m) {
        if (text.midRef(8, 3) == QLatin1String(months[m]))
            month = m + 1;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The order matters: dayOfWeek() is 0 for an invalid date and would index days at -1, so
    // date.isValid() comes before it. The year has its own test because QDate accepts negative
    // years, and digitsAt() gives -1 on failure. 6 Nov 1994 has day of week 7, so days[6], "Sun",
    // must open the text.
    if (day < 0 || year < 1 || hour < 0 || minute < 0 || second < 0 || !date.isValid() || !time.isValid()
        || text.midRef(0, 3) != QLatin1String(days[date.dayOfWeek() - 1]))
        return QDateTime();
    // A local time that the clock skips is left to the general reading too.
    const QDateTime result(date, time);
    return result.isValid() && result.date() == date && result.time() == time ? result : QDateTime();
}

// Collected over all propstats of one response; a value no propstat gives keeps its default.
struct Properties
{
    bool isDirectory = false;
    // A listing may leave the size out: unknown then, never 0.
    bool sizeKnown = false;
    quint64 size = 0;
    QDateTime lastModified;
};

// False when the response names no usable entry (a propstat without status or prop).
bool readPropstats(const QList<QDomElement>& propstats, Properties* out)
{
    for (const QDomElement& propstat : propstats) {
        const QDomElement status = child(propstat, QStringLiteral("status"));
        if (status.isNull())
            return false;
        // This group names properties the resource does not have. Reading its empty elements would
        // overwrite what another propstat told, such as a size already known.
        if (statusCode(status.text()) == 404)
            continue;
        const QDomElement prop = child(propstat, QStringLiteral("prop"));
        if (prop.isNull())
            return false;
        for (QDomElement e = prop.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            // Servers may add properties of their own whose local names equal those below.
            if (e.namespaceURI() != kDav)
                continue;
            const QString name = localName(e);
            if (name == QLatin1String("getcontentlength")) {
                bool ok = false;
                // Empty, negative or otherwise unreadable text clears ok, and the size then counts
                // as unknown rather than as a real 0.
                const quint64 size = e.text().trimmed().toULongLong(&ok);
                out->size = ok ? size : 0;
                out->sizeKnown = ok;
            } else if (name == QLatin1String("getlastmodified")) {
                out->lastModified = WebdavDirParser::parseDate(e.text(), attributeByLocalName(e, QStringLiteral("dt")));
            } else if (name == QLatin1String("resourcetype")) {
                // Only ever set, so a later propstat cannot turn a folder back into a file.
                if (!child(e, QStringLiteral("collection")).isNull())
                    out->isDirectory = true;
            }
        }
    }
    return true;
}

}

WebdavDirParser::WebdavDirParser(QObject* parent)
    : QObject(parent)
{
}

WebdavDirParser::~WebdavDirParser()
{
    // Deleted later rather than at once, as this may run inside one of the reply's own signals.
    // The connections have this object as their context and end with it, so no handler runs
    // afterwards.
    if (m_pendingReply)
        m_pendingReply->deleteLater();
}

bool WebdavDirParser::startListing(WebdavClient* webdav, const QString& path)
{
    // Both are tested because m_busy outlasts m_pendingReply: it stays set from the end of the
    // reply until its disposal. After abort() both are clear, and a new listing may start before
    // the old reply is gone.
    if (m_busy || m_pendingReply || !webdav || path.isEmpty() || !path.endsWith(QLatin1Char('/'))) {
        qCWarning(vnCloud).noquote() << "Listing of" << path << "refused:"
                                     << (m_busy || m_pendingReply ? "a listing runs" : "no client or no folder path");
        return false;
    }
    m_aborted = false;
    m_bodyTooLarge = false;
    m_entries.clear();
    m_client = webdav;
    m_listingPath = path;
    m_busy = true;
    // A flag, not a count: a listing started right after abort() takes over the finish still owed
    // for the aborted one, and a single finished() serves both.
    m_finishOwed = true;
    QNetworkReply* reply = webdav->listCollection(path, 1);
    m_pendingReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { replyFinished(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { limitBody(reply, received, total); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { refuseEncoded(reply); });
    TransferDeadline::arm(reply, MaxListingBytes, webdav->transferTimeout());
    // A reply deleted before it finished (its client went away) still ends the listing.
    connect(reply, &QObject::destroyed, this, [this] {
        // QPointer is already null when destroyed() is emitted. A reply released by dispose() does
        // not come here, as it is disconnected first.
        if (m_pendingReply.isNull())
            dispose(nullptr);
    });
    return true;
}

void WebdavDirParser::abort()
{
    // Harmless when nothing runs: there is no reply to abort then, and the next startListing()
    // clears the flag.
    m_aborted = true;
    m_busy = false;
    // Forgotten before it is aborted: its finish (at once or later) is handled as a stray reply,
    // whose disposal still ends with finished().
    QNetworkReply* reply = m_pendingReply;
    m_pendingReply = nullptr;
    if (reply)
        reply->abort();
}

void WebdavDirParser::limitBody(QNetworkReply* reply, qint64 received, qint64 total)
{
    // total is the announced length, or -1 when unknown, so an answer that announces too much is
    // refused early and any other once received passes the bound. Exactly 33554432 bytes still
    // pass.
    if (reply != m_pendingReply || m_bodyTooLarge || (received <= MaxListingBytes && total <= MaxListingBytes))
        return;
    // Set before abort(), which emits the reply's finished(): replyFinished() then skips
    // readAnswer() and the error is not reported twice.
    m_bodyTooLarge = true;
    qCWarning(vnCloud).noquote() << "Listing of" << m_listingPath << "refused: the answer exceeds" << MaxListingBytes << "bytes";
    emit errorChanged(QStringLiteral("The listing of %1 is larger than %2 MiB").arg(m_listingPath).arg(MaxListingBytes >> 20));
    reply->abort();
}

void WebdavDirParser::refuseEncoded(QNetworkReply* reply)
{
    const QByteArray coding = BoundedBody::contentCoding(reply);
    if (reply != m_pendingReply || m_bodyTooLarge || coding.isEmpty())
        return;
    // Shares the flag of limitBody(), which thus means "refused and already reported". It is set
    // before abort() for the same reason.
    m_bodyTooLarge = true;
    qCWarning(vnCloud).noquote() << "Listing of" << m_listingPath << "refused: the answer came encoded" << coding;
    // The coding is the server's text, so no more than 32 bytes of it go into the message.
    emit errorChanged(QStringLiteral("The listing of %1 came encoded (%2), which no bound can count")
                              .arg(m_listingPath, QString::fromLatin1(coding.left(32))));
    reply->abort();
}

void WebdavDirParser::replyFinished(QNetworkReply* reply)
{
    // A reply given up by abort() ends here: it is only disposed of, and its content is not read.
    if (reply != m_pendingReply) {
        queueDisposal(reply);
        return;
    }
    if (m_aborted)
        return;
    QMutexLocker locker(&m_mutex);
    if (!m_bodyTooLarge) {
        // Reported when the bound was passed; any other failure here.
        const QString failure = readAnswer(reply);
        if (!failure.isEmpty()) {
            qCWarning(vnCloud).noquote() << "Listing of" << m_listingPath << "failed:" << failure;
            emit errorChanged(failure);
        }
    }
    // Cleared before the disposal, since dispose() emits no finished() while a reply is pending.
    // m_busy stays set until then, so no new listing slips in between.
    m_pendingReply = nullptr;
    locker.unlock();
    queueDisposal(reply);
}

// An empty string means success. m_entries is assigned only when the answer looks like a listing;
// otherwise it stays as empty as startListing() left it.
QString WebdavDirParser::readAnswer(QNetworkReply* reply)
{
    // A cancelled reply (the transfer limit passed, a refused login or certificate) says nothing
    // of the folder, however little of the answer came.
    if (TransferDeadline::passed(reply))
        return QStringLiteral("The listing of %1 was ended: %2").arg(m_listingPath, TransferDeadline::reason(reply));
    // Asked after the deadline, which has a more exact reason to give than this general text.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("The listing of %1 was cancelled before it was complete").arg(m_listingPath);
    if (reply->error() != QNetworkReply::NoError) {
        // Qt's text for an HTTP error starts with the requested URL. The cut leaves " server
        // replied: Not Found" with the blank before it; qMax() covers a match at position 0.
        QString text = reply->errorString();
        const int replied = text.indexOf(QLatin1String("server replied:"));
        if (replied >= 0)
            text = text.mid(qMax(0, replied - 1));
        return text;
    }
    // Only a multistatus answer is a listing: a 200 with a page of a proxy or a login portal is not.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
    bool parsed = false;
    // m_client is a QPointer, as the client may be deleted while the request runs; without it the
    // root path is unknown and the answer counts as no listing.
    if (status == 207 && contentType.contains(QLatin1String("xml")) && m_client) {
        // Hrefs carry the full server path, so the listed folder is compared in that form. With a
        // root path of "/dav" and a listing of "/docs/", "/dav/docs/" is left out and
        // "/dav/docs/a.txt" becomes "/docs/a.txt".
        const QString root = m_client->rootPath();
        m_entries = parseMultistatus(reply->readAll(), root + m_listingPath, root.size(), &parsed);
    }
    if (parsed)
        return QString();
    return QStringLiteral("The answer to the listing of %1 is no WebDAV listing (status %2, %3)")
            .arg(m_listingPath)
            .arg(status)
            .arg(contentType.isEmpty() ? QStringLiteral("no content type") : contentType);
}

void WebdavDirParser::replyDeleteLater(QNetworkReply* reply)
{
    // dispose() takes null as a reply that is already gone and could emit an owed finished() too
    // early.
    if (reply)
        dispose(reply);
}

void WebdavDirParser::queueDisposal(QNetworkReply* reply)
{
    // Queued because callers may be inside the reply's own finished() signal. The QPointer turns
    // null if the reply is deleted before the call runs, and dispose() then still settles the owed
    // finish.
    QMetaObject::invokeMethod(
            this, [this, alive = QPointer<QNetworkReply>(reply)] { dispose(alive); }, Qt::QueuedConnection);
}

void WebdavDirParser::dispose(const QPointer<QNetworkReply>& reply)
{
    // While the reply is unfinished or holds bytes, it is drained and closed, and the check is
    // queued again. This goes through the event loop, so nothing blocks here.
    if (reply && !(reply->isFinished() && reply->bytesToWrite() == 0 && reply->bytesAvailable() == 0)) {
        if (reply->isOpen())
            reply->readAll();
        reply->close();
        queueDisposal(reply);
        return;
    }
    if (reply) {
        // Without this the destroyed() handler would call dispose() a second time for the same
        // reply.
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
    }
    // The disposal of an aborted listing's reply does not end a listing started since.
    if (m_pendingReply || !m_finishOwed)
        return;
    // Both are cleared before the signal, so that a slot of finished() may start the next listing
    // directly.
    m_finishOwed = false;
    m_busy = false;
    emit finished();
}

QList<WebdavEntry> WebdavDirParser::parseMultistatus(const QByteArray& body, const QString& listedFolder, int rootLength,
                                                     bool* parsed)
{
    if (parsed)
        *parsed = false;
    QList<WebdavEntry> entries;
    QDomDocument document;
    // The true turns on namespace processing; without it namespaceURI() is empty and
    // readPropstats() would skip every property.
    if (!document.setContent(body, true))
        return entries;
    const QDomElement multistatus = document.documentElement();
    if (localName(multistatus) != QLatin1String("multistatus"))
        return entries;
    // Decided by the root element alone: a multistatus without usable responses is an empty
    // folder, not a failure.
    if (parsed)
        *parsed = true;

    for (QDomNode node = multistatus.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement response = node.toElement();
        const QString raw = child(response, QStringLiteral("href")).text();
        // Decoded as bytes first and then as UTF-8, because one character may span several
        // escapes: "%C3%A9" is a single "é".
        const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(raw.toUtf8()));
        if (decoded.isEmpty())
            continue;
        const QString path = hrefPath(decoded, raw);
        // An href no longer than the root path names nothing below it.
        if (path == listedFolder || path.size() <= rootLength)
            continue;

        Properties properties;
        if (!readPropstats(descendants(response, QStringLiteral("propstat")), &properties))
            continue;
        // Servers that name the listed folder without its trailing "/".
        if (properties.isDirectory && !path.endsWith(QLatin1Char('/')) && path + QLatin1Char('/') == listedFolder)
            continue;

        // The last segment that is not empty; "/" when there is none.
        int end = path.size();
        while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
            --end;
        // "/dav/docs/" has end 9 and its last "/" before that at 4, so start is 5 and the name
        // "docs". With end 0 the search would start from -1, which Qt takes as the last character,
        // hence the separate case.
        const int start = end > 0 ? path.lastIndexOf(QLatin1Char('/'), end - 1) + 1 : 0;
        const QString name = end == 0 ? QStringLiteral("/") : path.mid(start, end - start);
        QString entryPath = path;
        QString extension;
        if (properties.isDirectory) {
            // startListing() refuses a path without the final "/", so an entry's path can be
            // listed as it is.
            if (!entryPath.endsWith(QLatin1Char('/')))
                entryPath += QLatin1Char('/');
        } else {
            // "a.tar.gz" gives "GZ" and ".profile" gives "PROFILE"; a name ending in a dot gives
            // an empty extension.
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                extension = name.mid(dot + 1).toUpper();
        }
        entries << WebdavEntry(properties.isDirectory, entryPath.mid(rootLength), name, extension,
                               properties.lastModified, properties.size, properties.sizeKnown);
    }
    WebdavEntry::sort(entries);
    return entries;
}

// Goes from the strictest form to the loosest and stops at the first valid result; when none fits,
// the result is invalid.
QDateTime WebdavDirParser::parseDate(const QString& text, const QString& attribute)
{
    // What servers send nearly always: read directly, as the formats below would read it.
    const QDateTime plain = readRfc1123(text);
    if (plain.isValid())
        return plain;
    // Month and day names in these dates are English, so the system's locale must not read them.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QDateTime result;
    // The attribute only picks the first attempt; a text that does not fit it still goes through
    // the formats below.
    if (attribute == QLatin1String("dateTime.tz"))
        result = QDateTime::fromString(text, Qt::ISODate);
    else if (attribute == QLatin1String("dateTime.rfc1123"))
        result = english.toDateTime(text, QLocale::LongFormat);
    if (!result.isValid())
        result = english.toDateTime(text.left(25), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    // "1994-11-06T08:49:37" is 19 characters long; anything after it is not read.
    if (!result.isValid())
        result = english.toDateTime(text.left(19), QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    // Skips the five characters of "Sun, ", so a week day that does not fit the date no longer
    // matters.
    if (!result.isValid())
        result = english.toDateTime(text.mid(5, 20), QStringLiteral("d MMM yyyy hh:mm:ss"));
    // Date and time are read apart, "06 Nov 1994" from position 5 and "08:49:37" from 17, so the
    // character between them is free. A valid date with an unreadable time becomes midnight, as
    // QDateTime does with an invalid time.
    if (!result.isValid())
        result = QDateTime(english.toDate(text.mid(5, 11), QStringLiteral("d MMM yyyy")),
                           english.toTime(text.mid(17, 8), QStringLiteral("hh:mm:ss")));
    return result;
}
