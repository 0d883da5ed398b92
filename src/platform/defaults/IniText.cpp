#include "IniText.h"

#include <QList>
#include <QStringList>

#include <utility>

namespace holm::ini {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isHexDigit(char32_t ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

QByteArray trimmed(QByteArrayView text)
{
    return QByteArray(text.data(), text.size()).trimmed();
}

// Letters, digits and "_-." stay; "/" separates a group from its key and is
// written "\"; anything else is "%XX", or "%UXXXX" beyond Latin-1.
QByteArray escapedKey(const QString &key)
{
    QByteArray out;
    for (const QChar qch : key) {
        const char16_t ch = qch.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
            || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHexDigits[ch / 16];
            out += kHexDigits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHexDigits[(ch >> shift) & 0xF];
        }
    }
    return out;
}

QString unescapedKey(QByteArrayView key)
{
    QString out;
    for (qsizetype i = 0; i < key.size();) {
        const char ch = key[i];
        if (ch == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch == '%' && i + 1 < key.size()) {
            const qsizetype first = key[i + 1] == 'U' ? i + 2 : i + 1;
            const qsizetype digits = key[i + 1] == 'U' ? 4 : 2;
            if (first + digits <= key.size()) {
                int value = 0;
                bool ok = true;
                for (qsizetype d = first; d < first + digits && ok; ++d) {
                    const int v = hexValue(key[d]);
                    ok = v >= 0;
                    value = value * 16 + v;
                }
                if (ok) {
                    out += QChar(char16_t(value));
                    i = first + digits;
                    continue;
                }
            }
        }
        out += QLatin1Char(ch);
        ++i;
    }
    return out;
}

// A value runs to the end of its line or to a ";" outside quotes.
QByteArray valueText(QByteArrayView rest)
{
    bool quoted = false;
    qsizetype end = 0;
    for (; end < rest.size(); ++end) {
        const char ch = rest[end];
        if (ch == '\\') {
            ++end;
        } else if (ch == '"') {
            quoted = !quoted;
        } else if (ch == ';' && !quoted) {
            break;
        }
    }
    return trimmed(rest.first(std::min(end, rest.size())));
}

void appendEscaped(const QString &text, QByteArray &out)
{
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // After a numeric escape, a following hex digit would be read as part
    // of it: that digit is escaped too.
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(uint(ch), 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case ';':
        case ',':
        case '=':
            needsQuotes = true;
            out += char(ch);
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        default:
            if (ch <= 0x1F) {
                out += "\\x" + QByteArray::number(uint(ch), 16);
                escapeNextIfDigit = true;
            } else if (ch < 0x80) {
                out += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out += QStringView(text).sliced(i, 2).toUtf8();
                ++i;
            } else {
                out += QStringView(text).sliced(i, 1).toUtf8();
            }
        }
    }
    if (needsQuotes || (out.size() > start && (out[start] == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// A text that starts with "@" is told from QSettings' typed values by a
// second "@".
QString withAtDoubled(const QString &text)
{
    return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
}

void chopTrailingSpaces(QString &text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text[n - 1] == QLatin1Char(' ') || text[n - 1] == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// QSettings' reading of a value: quotes, escapes, and "," between the items
// of a list. Gives whether it was a list.
bool unescapedStrings(QByteArrayView text, QString &single, QStringList &list)
{
    bool isList = false;
    bool inQuotes = false;
    bool currentQuoted = false;
    QString current;
    qsizetype chopLimit = 0;
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        chopLimit = current.size();
    };
    skipSpaces();
    while (i < text.size()) {
        const char ch = text[i];
        if (ch == '\\') {
            ++i;
            if (i >= text.size())
                break;
            const char code = text[i++];
            static const char kCodes[][2] = { { 'a', '\a' }, { 'b', '\b' }, { 'f', '\f' }, { 'n', '\n' }, { 'r', '\r' },
                { 't', '\t' }, { 'v', '\v' }, { '"', '"' }, { '?', '?' }, { '\'', '\'' }, { '\\', '\\' } };
            bool simple = false;
            for (const auto &pair : kCodes) {
                if (code == pair[0]) {
                    current += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple) {
                if (code == 'x' && i < text.size() && hexValue(text[i]) >= 0) {
                    char16_t value = 0;
                    while (i < text.size() && hexValue(text[i]) >= 0)
                        value = char16_t(value * 16 + hexValue(text[i++]));
                    current += QChar(value);
                } else if (code >= '0' && code <= '7') {
                    char16_t value = char16_t(code - '0');
                    while (i < text.size() && text[i] >= '0' && text[i] <= '7')
                        value = char16_t(value * 8 + (text[i++] - '0'));
                    current += QChar(value);
                }
                // Any other escaped character is dropped.
            }
            chopLimit = current.size();
        } else if (ch == '"') {
            ++i;
            currentQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (ch == ',' && !inQuotes) {
            if (!currentQuoted)
                chopTrailingSpaces(current, chopLimit);
            isList = true;
            list.append(std::exchange(current, QString()));
            currentQuoted = false;
            ++i;
            skipSpaces();
        } else {
            qsizetype j = i + 1;
            while (j < text.size() && text[j] != '\\' && text[j] != '"' && !(text[j] == ',' && !inQuotes))
                ++j;
            current += QString::fromUtf8(text.sliced(i, j - i));
            i = j;
        }
    }
    if (!currentQuoted)
        chopTrailingSpaces(current, chopLimit);
    if (isList)
        list.append(current);
    else
        single = current;
    return isList;
}

} // namespace

Entries parse(QByteArrayView text)
{
    Entries entries;
    QString section;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        const QByteArray line = trimmed(text.sliced(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                continue;
            const QByteArray name = line.mid(1, close - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
            else
                section = unescapedKey(name) + QLatin1Char('/');
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QString key = unescapedKey(line.first(equals).trimmed());
        if (key.isEmpty())
            continue;
        entries.insert(section + key, valueText(QByteArrayView(line).sliced(equals + 1)));
    }
    return entries;
}

QByteArray compose(const Entries &entries)
{
    // Sections in the order of their names, the top-level keys' first.
    QMap<QString, QList<std::pair<QString, QByteArray>>> sections;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].append({ slash < 0 ? it.key() : it.key().mid(slash + 1), it.value() });
    }
    QByteArray out;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
        if (!out.isEmpty())
            out += '\n';
        QByteArray name = it.key().isEmpty() ? QByteArrayLiteral("General") : escapedKey(it.key());
        if (!it.key().isEmpty() && name.compare("general", Qt::CaseInsensitive) == 0)
            name.prepend('%');
        out += '[' + name + "]\n";
        for (const auto &[key, value] : it.value())
            out += escapedKey(key) + '=' + value + '\n';
    }
    return out;
}

QByteArray encodeValue(const QVariant &value)
{
    QByteArray out;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QByteArrayLiteral("@Invalid()");
    case QMetaType::QStringList: {
        const QStringList items = value.toStringList();
        // An empty list reads back as one, as QSettings writes it.
        if (items.isEmpty())
            return QByteArrayLiteral("@Invalid()");
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += ", ";
            appendEscaped(withAtDoubled(items[i]), out);
        }
        return out;
    }
    default:
        appendEscaped(withAtDoubled(value.toString()), out);
        return out;
    }
}

QVariant decodeValue(QByteArrayView text)
{
    QString single;
    QStringList list;
    if (unescapedStrings(text, single, list)) {
        for (QString &item : list) {
            if (item.startsWith(QLatin1String("@@")))
                item.remove(0, 1);
            else if (item.startsWith(QLatin1Char('@')))
                return {};
        }
        return list;
    }
    if (single.startsWith(QLatin1String("@@")))
        return single.mid(1);
    if (single.startsWith(QLatin1Char('@')))
        return {};
    return single;
}

} // namespace holm::ini
