/*
 * Turns the pages' symbol names into theme icons recoloured to one colour the caller chooses.
 * symbol can only resolve names that the theme search paths reach, and installThemePaths widens
 * those paths, so it belongs before the first lookup. themeNames gives the candidate names in
 * order, and symbol wraps the first one found in a TintedIconEngine. The engine draws the base
 * icon at the needed device-pixel size and paints the colour over its opaque pixels. It then marks
 * the result with the device pixel ratio, so the glyph stays sharp on dense screens.
 */
#include "ui/AppIcons.h"

#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

namespace holm {

namespace {

// Draws the base icon and recolours every opaque pixel, keeping its alpha.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon base, QColor color)
        : m_base(std::move(base)), m_color(std::move(color))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // A painter without a device counts as ratio 1. For example, a 16×16 rect on a ratio-2
        // device asks tinted for 32×32 device pixels, and that pixmap, marked with ratio 2, fills
        // the 16×16 rect sharply.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, tinted(rect.size() * ratio, ratio, mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A plain pixmap request carries no ratio, so the size is taken as device pixels at ratio
        // 1.
        return tinted(size, 1.0, mode, state);
    }

    // QIcon::pixmap(size, ratio) asks for the size in device pixels already
    // (size times ratio); the pixmap keeps the ratio, so it is drawn at the
    // logical size and sharp. Scaling by the ratio again here would make it
    // ratio times too dense, and QIcon would draw it that much too small.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return tinted(size, scale, mode, state);
    }

    // Reports the requested size unchanged, even though tinted keeps the aspect ratio and may hand
    // back a pixmap that is smaller in one dimension.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy gets the same base icon and colour, so copied QIcons tint the same way.
    QIconEngine *clone() const override { return new TintedIconEngine(m_base, m_color); }
    QString key() const override { return QStringLiteral("holm-tinted"); }
    // A null base makes the whole icon null, so a theme lookup that gave nothing shows through
    // QIcon::isNull.
    bool isNull() override { return m_base.isNull(); }

private:
    // The base icon drawn at pixelSize device pixels, every opaque pixel
    // recoloured with its alpha kept, marked with the device pixel ratio.
    QPixmap tinted(const QSize &pixelSize, qreal ratio, QIcon::Mode mode, QIcon::State state) const
    {
        // The base is always fetched in Normal mode at ratio 1, so pixelSize is the exact
        // device-pixel size; the disabled look comes from lowering the tint's alpha further down,
        // not from the theme.
        QPixmap source = m_base.pixmap(pixelSize, 1.0, QIcon::Normal, state);
        // A null source is returned as it is, so paint draws nothing for it.
        if (source.isNull())
            return source;
        // A theme may return a nearby available size; it is scaled smoothly to fit inside
        // pixelSize without distortion, so a non-square request can come back narrower or shorter.
        if (source.size() != pixelSize)
            source = source.scaled(pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The canvas starts fully transparent at the source's size, so the pixels the glyph leaves
        // empty stay transparent after the fill.
        QPixmap result(source.size());
        result.fill(Qt::transparent);
        QPainter p(&result);
        p.drawPixmap(0, 0, source);
        // SourceIn keeps each pixel's alpha and takes its colour from the fill, so the glyph's
        // shape and antialiased edges survive while every colour in it becomes the tint.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor color = m_color;
        // Disabled icons fade to 40% of the tint's alpha: an opaque colour ends at alpha 0.4, and
        // a colour already at 0.5 ends at 0.2.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        p.fillRect(result.rect(), color);
        p.end();
        // With the ratio set, Qt draws a pixmap of pixelSize at pixelSize divided by ratio logical
        // pixels.
        result.setDevicePixelRatio(ratio);
        return result;
    }

    QIcon m_base;
    QColor m_color;
};

} // namespace

void AppIcons::installThemePaths()
{
    QStringList paths = QIcon::themeSearchPaths();
    // XDG_DATA_DIRS is a colon-separated list with empty entries skipped; when it is unset or
    // empty, the two usual system data folders stand in.
    QStringList dataDirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // XDG_DATA_HOME goes first, so icons in the user's own data folder are searched before the
    // system's.
    if (!dataHome.isEmpty())
        dataDirs.prepend(dataHome);
    for (const QString &dir : dataDirs) {
        const QString icons = QDir(dir).filePath(QStringLiteral("icons"));
        // The contains check keeps repeated calls from adding duplicates, and folders that don't
        // exist are never added. For example, "/usr/share::/opt/share" adds /usr/share/icons and
        // /opt/share/icons, each only if present.
        if (!paths.contains(icons) && QDir(icons).exists())
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Without a desktop session there is no theme at all; Adwaita then serves.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

// The table is a function-local static, built once on the first call and shared by every later
// call.
QStringList AppIcons::themeNames(const QString &symbol)
{
    // Symbolic icons first (one-colour glyphs, like the design's symbols),
    // then the coloured icon of the same meaning for themes without them.
    static const QHash<QString, QStringList> names{
        {QStringLiteral("house"), {QStringLiteral("go-home-symbolic"), QStringLiteral("go-home")}},
        {QStringLiteral("lock.doc"), {QStringLiteral("changes-prevent-symbolic"), QStringLiteral("changes-prevent")}},
        {QStringLiteral("paperplane"), {QStringLiteral("document-send-symbolic"), QStringLiteral("document-send")}},
        {QStringLiteral("checkmark.seal"),
         {QStringLiteral("application-certificate-symbolic"), QStringLiteral("application-certificate")}},
        {QStringLiteral("checkmark.seal.fill"),
         {QStringLiteral("application-certificate-symbolic"), QStringLiteral("application-certificate")}},
        {QStringLiteral("envelope.badge.shield.half.filled"),
         {QStringLiteral("mail-unread-symbolic"), QStringLiteral("mail-unread")}},
        {QStringLiteral("shield.lefthalf.filled"),
         {QStringLiteral("security-medium-symbolic"), QStringLiteral("security-medium")}},
        {QStringLiteral("star.circle"), {QStringLiteral("starred-symbolic"), QStringLiteral("starred")}},
        {QStringLiteral("questionmark.circle"),
         {QStringLiteral("dialog-question-symbolic"), QStringLiteral("help-browser")}},
        {QStringLiteral("power"), {QStringLiteral("system-shutdown-symbolic"), QStringLiteral("system-shutdown")}},
        {QStringLiteral("eye"), {QStringLiteral("view-reveal-symbolic"), QStringLiteral("zoom-original")}},
        {QStringLiteral("eye.slash"), {QStringLiteral("view-conceal-symbolic"), QStringLiteral("dialog-password")}},
        {QStringLiteral("desktopcomputer"), {QStringLiteral("computer-symbolic"), QStringLiteral("computer")}},
        {QStringLiteral("iphone"), {QStringLiteral("phone-symbolic"), QStringLiteral("phone")}},
        {QStringLiteral("iphone.and.arrow.forward"), {QStringLiteral("phone-symbolic"), QStringLiteral("phone")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add-symbolic"), QStringLiteral("list-add")}},
        {QStringLiteral("exclamationmark.triangle"),
         {QStringLiteral("dialog-warning-symbolic"), QStringLiteral("dialog-warning")}},
        {QStringLiteral("folder"), {QStringLiteral("folder-symbolic"), QStringLiteral("folder")}},
        {QStringLiteral("externaldrive"),
         {QStringLiteral("drive-removable-media-symbolic"), QStringLiteral("drive-removable-media")}},
        {QStringLiteral("square.and.arrow.up"), {QStringLiteral("send-to-symbolic"), QStringLiteral("document-send")}},
        {QStringLiteral("trash"), {QStringLiteral("user-trash-symbolic"), QStringLiteral("user-trash")}},
        {QStringLiteral("star.circle.fill"), {QStringLiteral("starred-symbolic"), QStringLiteral("starred")}},
        {QStringLiteral("exclamationmark.triangle.fill"),
         {QStringLiteral("dialog-warning-symbolic"), QStringLiteral("dialog-warning")}},
        {QStringLiteral("checkmark.shield.fill"),
         {QStringLiteral("security-high-symbolic"), QStringLiteral("security-high")}},
        {QStringLiteral("envelope.open"), {QStringLiteral("mail-read-symbolic"), QStringLiteral("mail-read")}},
        {QStringLiteral("cursorarrow.click"), {QStringLiteral("input-mouse-symbolic"), QStringLiteral("input-mouse")}},
        // The document exchange pages.
        {QStringLiteral("paperplane.fill"), {QStringLiteral("document-send-symbolic"), QStringLiteral("document-send")}},
        {QStringLiteral("person.crop.circle.fill"),
         {QStringLiteral("avatar-default-symbolic"), QStringLiteral("avatar-default")}},
        {QStringLiteral("person.crop.circle.badge.plus"),
         {QStringLiteral("contact-new-symbolic"), QStringLiteral("contact-new")}},
        {QStringLiteral("person.badge.plus"), {QStringLiteral("contact-new-symbolic"), QStringLiteral("contact-new")}},
        {QStringLiteral("iphone.and.arrow.forward"),
         {QStringLiteral("phone-apple-iphone-symbolic"), QStringLiteral("phone-symbolic"), QStringLiteral("phone")}},
        {QStringLiteral("doc.zipper"),
         {QStringLiteral("package-x-generic-symbolic"), QStringLiteral("package-x-generic")}},
        {QStringLiteral("person.crop.rectangle"), {QStringLiteral("user-info-symbolic"), QStringLiteral("user-info")}},
        // Adwaita draws its dialog-information glyph as a light bulb; its
        // circled "i" is the about icon.
        {QStringLiteral("info.circle"),
         {QStringLiteral("help-about-symbolic"), QStringLiteral("dialog-information-symbolic"),
          QStringLiteral("dialog-information")}},
        {QStringLiteral("envelope"), {QStringLiteral("mail-send-symbolic"), QStringLiteral("mail-send")}},
        {QStringLiteral("doc.on.doc"), {QStringLiteral("edit-copy-symbolic"), QStringLiteral("edit-copy")}},
    };
    // QHash::value gives a default-constructed, empty list for an unknown symbol, so the loop in
    // symbol runs zero times.
    return names.value(symbol);
}

QIcon AppIcons::symbol(const QString &symbol, const QColor &color)
{
    // Candidates are tried best first and the first name the theme lookup resolves wins; for
    // "info.circle" that is help-about-symbolic if present, else dialog-information-symbolic, else
    // dialog-information.
    for (const QString &name : themeNames(symbol)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon(new TintedIconEngine(QIcon::fromTheme(name), color));
    }
    // Neither an unknown symbol nor a symbol with no resolvable name gets an icon; the null QIcon
    // lets callers test the result with isNull.
    return {};
}

} // namespace holm
