// Draws the eight demonstration envelopes: a received text message from each
// sample sender, four genuine and four forged look-alikes. Each forgery copies
// the look of its genuine twin and gives itself away by a flaw a careful
// reader can spot (a misspelt sender, a link to an odd domain, a lure).
//
// Usage: holm-envelopes <output folder>

#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>

#include <cstdio>

namespace {

// One envelope's content, drawn by drawEnvelope; envelopes() fills these by brace initialisation
// in declaration order, so reordering the fields changes what every initialiser list means.
struct Envelope {
    QString fileName;
    QString sender;      // as shown in the conversation header
    QString number;      // sender number line
    QString avatar;      // one character on the avatar
    QColor accent;       // the sender's brand colour
    QString date;        // date chip above the message
    QString body;        // the message text, "\n" between paragraphs
    // An empty link also drops the link paragraph and its 10-pixel gap from the bubble height.
    QString link;        // empty: no link
    QString time;        // time under the bubble
    // Each forged entry carries the same serial as its genuine twin, so the mark alone does not
    // tell the two apart.
    QString serial;      // the envelope's issue mark
};

// main checks that this exact family name is installed before anything is drawn and exits with
// status 1 if it is not, so every font() call can rely on it.
const QString kFontFamily = QStringLiteral("Noto Sans CJK KR");

// Every font in the drawing comes from this one family, sized in pixels so that text sizes match
// the fixed pixel canvas whatever the screen resolution, with hinting turned off.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont f(kFontFamily);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Paints one envelope top to bottom onto a 540×780 image in absolute pixel coordinates and saves
// it as a PNG named e.fileName inside folder. A failed save prints to stderr and ends the whole
// process with status 1, so no later envelope is drawn.
void drawEnvelope(const Envelope &e, const QString &folder)
{
    constexpr int W = 540;
    constexpr int H = 780;
    // RGB32 has no alpha channel, so this fill is what shows outside the rounded paper corners.
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(QColor(0xEE, 0xE8, 0xDC));

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The envelope: paper, flap and a label strip.
    const QRectF paper(18, 18, W - 36, H - 36);
    // An 18-pixel inset on each side makes the paper 504×744, with its right edge at 522 and its
    // bottom at 762.
    QPainterPath paperPath;
    paperPath.addRoundedRect(paper, 16, 16);
    p.fillPath(paperPath, QColor(0xFB, 0xF8, 0xF1));
    p.setPen(QPen(QColor(0xC9, 0xBF, 0xAA), 2));
    p.drawPath(paperPath);
    // The flap is an open V from just inside both top corners down to the horizontal centre, 92
    // pixels below the paper top. It is drawn as a polyline, so it is never filled.
    QPolygonF flap;
    flap << QPointF(paper.left() + 8, paper.top() + 8) << QPointF(W / 2.0, paper.top() + 92)
         << QPointF(paper.right() - 8, paper.top() + 8);
    p.setPen(QPen(QColor(0xD8, 0xCE, 0xB9), 2));
    p.drawPolyline(flap);
    p.setPen(QColor(0x8A, 0x7F, 0x69));
    p.setFont(font(13, QFont::DemiBold));
    p.drawText(QRectF(paper.left(), paper.top() + 14, paper.width(), 20), Qt::AlignHCenter,
               QStringLiteral("수신 봉투 · RECEIVED MESSAGE ENVELOPE"));

    // The phone screen with the conversation.
    const QRectF screen(52, 118, W - 104, 560);
    // The screen is 436×560 at (52, 118), so its right edge is at 488 and its bottom at 678. Every
    // later position inside the phone is an offset from these edges.
    QPainterPath screenPath;
    screenPath.addRoundedRect(screen, 26, 26);
    p.fillPath(screenPath, Qt::white);
    p.setPen(QPen(QColor(0x2B, 0x2B, 0x2B), 6));
    p.drawPath(screenPath);

    // Status bar.
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.setFont(font(12, QFont::DemiBold));
    p.drawText(QRectF(screen.left() + 22, screen.top() + 10, 80, 18), Qt::AlignLeft, QStringLiteral("9:41"));
    // Four signal bars, each 4 pixels wide on a 7-pixel pitch, with heights 3, 6, 9 and 12. All
    // share a bottom edge at screen.top() + 24; for example, bar i = 3 starts at top + 12.
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRectF(screen.right() - 66 + i * 7, screen.top() + 24 - (i + 1) * 3, 4, (i + 1) * 3),
                   QColor(0x22, 0x22, 0x22));
    // The battery outline uses the current pen; the fill below sits 2 pixels inside it on the
    // left, top and bottom.
    p.drawRoundedRect(QRectF(screen.right() - 34, screen.top() + 13, 20, 10), 2, 2);
    p.fillRect(QRectF(screen.right() - 32, screen.top() + 15, 13, 6), QColor(0x22, 0x22, 0x22));

    // Conversation header: back arrow, avatar, sender and number.
    const qreal headerTop = screen.top() + 36;
    // The round cap and join keep the ends and the point of the back chevron from looking cut off.
    // The chevron spans x 20 to 28 from the screen edge, left of the avatar at 44.
    p.setPen(QPen(QColor(0x1E, 0x6F, 0xE8), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(screen.left() + 28, headerTop + 14), QPointF(screen.left() + 20, headerTop + 24),
                             QPointF(screen.left() + 28, headerTop + 34)});
    // The sender and number lines both start 12 pixels right of this 40-pixel circle and stack 2
    // and 26 pixels below headerTop.
    const QRectF avatarRect(screen.left() + 44, headerTop + 4, 40, 40);
    p.setPen(Qt::NoPen);
    // The brush stays set after the avatar; the chip and the bubble set their own, and the input
    // bar clears it to NoBrush before it draws its outline.
    p.setBrush(e.accent);
    p.drawEllipse(avatarRect);
    p.setPen(Qt::white);
    p.setFont(font(19, QFont::Bold));
    p.drawText(avatarRect, Qt::AlignCenter, e.avatar);
    p.setPen(QColor(0x11, 0x11, 0x11));
    p.setFont(font(17, QFont::Bold));
    p.drawText(QRectF(avatarRect.right() + 12, headerTop + 2, 280, 24), Qt::AlignLeft | Qt::AlignVCenter, e.sender);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setFont(font(12));
    p.drawText(QRectF(avatarRect.right() + 12, headerTop + 26, 280, 18), Qt::AlignLeft | Qt::AlignVCenter, e.number);
    p.setPen(QPen(QColor(0xE3, 0xE3, 0xE3), 1));
    // The divider sits 56 pixels below headerTop, just under the 44-pixel-tall avatar area.
    p.drawLine(QPointF(screen.left() + 6, headerTop + 56), QPointF(screen.right() - 6, headerTop + 56));

    // Date chip.
    p.setFont(font(11));
    // The chip is sized to the date text with 12 pixels of padding on each side and is centred on
    // the screen's horizontal centre. Its 22-pixel height and 11-pixel radius make the ends fully
    // round.
    const QFontMetrics chipMetrics(p.font());
    const qreal chipWidth = chipMetrics.horizontalAdvance(e.date) + 24;
    const QRectF chip(screen.center().x() - chipWidth / 2, headerTop + 72, chipWidth, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xF0, 0xF0));
    p.drawRoundedRect(chip, 11, 11);
    p.setPen(QColor(0x77, 0x77, 0x77));
    p.drawText(chip, Qt::AlignCenter, e.date);

    // The message bubble.
    const QFont bodyFont = font(15);
    const QFont linkFont = font(14);
    const qreal bubbleLeft = screen.left() + 20;
    const qreal bubbleWidth = screen.width() - 70;
    const qreal textWidth = bubbleWidth - 32;
    // Both texts are measured before anything is drawn so the bubble can be sized to fit. The body
    // wraps at word boundaries, while the link may break anywhere because a URL has no spaces. The
    // 2000 and 400 heights only give the measuring rectangles room. With a 436-pixel screen,
    // bubbleWidth is 366 and textWidth is 334, which leaves 16 pixels of padding on each side.
    const QFontMetricsF bodyMetrics(bodyFont);
    const QFontMetricsF linkMetrics(linkFont);
    const QRectF bodyBounds = bodyMetrics.boundingRect(QRectF(0, 0, textWidth, 2000), Qt::TextWordWrap, e.body);
    QRectF linkBounds;
    if (!e.link.isEmpty())
        linkBounds = linkMetrics.boundingRect(QRectF(0, 0, textWidth, 400), Qt::TextWrapAnywhere, e.link);
    const qreal bubbleTop = chip.bottom() + 18;
    // The height adds 18 pixels of top padding, the body, then a 10-pixel gap plus the link when
    // there is one, then 18 pixels of bottom padding. For example, a 60-pixel body with a 20-pixel
    // link gives 126; without the link it gives 96.
    const qreal bubbleHeight = 18 + bodyBounds.height() + (e.link.isEmpty() ? 0 : 10 + linkBounds.height()) + 18;
    const QRectF bubble(bubbleLeft, bubbleTop, bubbleWidth, bubbleHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xEC, 0xEC, 0xEF));
    p.drawRoundedRect(bubble, 18, 18);
    p.setPen(QColor(0x1A, 0x1A, 0x1A));
    p.setFont(bodyFont);
    // The 16 and 18 offsets match the padding counted into bubbleHeight, so the text lands inside
    // the bubble that was sized for it.
    const QRectF bodyRect(bubble.left() + 16, bubble.top() + 18, textWidth, bodyBounds.height());
    p.drawText(bodyRect, Qt::TextWordWrap, e.body);
    if (!e.link.isEmpty()) {
        p.setPen(QColor(0x1E, 0x6F, 0xE8));
        // Underlining is applied to a copy, so the link is drawn in the same font it was measured
        // with, apart from the underline.
        QFont underlined = linkFont;
        underlined.setUnderline(true);
        p.setFont(underlined);
        p.drawText(QRectF(bodyRect.left(), bodyRect.bottom() + 10, textWidth, linkBounds.height()),
                   Qt::TextWrapAnywhere, e.link);
    }
    p.setPen(QColor(0x99, 0x99, 0x99));
    p.setFont(font(11));
    // The time follows the bubble's bottom edge, so its height moves with the length of the body
    // and link.
    p.drawText(QRectF(bubble.left() + 4, bubble.bottom() + 6, 120, 16), Qt::AlignLeft, e.time);

    // Input bar at the foot of the screen.
    const QRectF input(screen.left() + 18, screen.bottom() - 52, screen.width() - 36, 34);
    // The input bar is laid out from the screen's bottom edge, 52 pixels up, independently of the
    // bubble above it.
    p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(input, 17, 17);
    p.setPen(QColor(0xB0, 0xB0, 0xB0));
    p.setFont(font(13));
    p.drawText(input.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("문자 메시지"));

    // The envelope's issue mark: a stamp and a serial line.
    const QRectF stamp(W - 126, H - 92, 54, 54);
    // The stamp ring and its label use the sender's accent colour, so a forgery's stamp looks the
    // same as its twin's.
    p.setPen(QPen(e.accent, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(stamp);
    p.setFont(font(11, QFont::Bold));
    p.setPen(e.accent);
    // The "\n" splits the label into two centred lines inside the 54-pixel circle.
    p.drawText(stamp, Qt::AlignCenter, QStringLiteral("발송\n봉투"));
    p.setPen(QColor(0x8A, 0x7F, 0x69));
    p.setFont(font(12));
    p.drawText(QRectF(56, H - 84, W - 200, 36), Qt::AlignLeft | Qt::AlignVCenter, e.serial);

    // Painting is ended before the image is saved, so every stroke is complete in the saved file.
    p.end();
    const QString path = QDir(folder).filePath(e.fileName);
    if (!image.save(path, "PNG", 9)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    // Each written path goes to stdout on its own line, in drawing order.
    std::printf("%s\n", qPrintable(path));
}

// The four genuine envelopes come first, then the four forgeries in the same order, paired by the
// leading number in the file name. Each forgery reuses its twin's accent, avatar, number line,
// date and serial, and differs in the sender spelling, body, link and time.
QList<Envelope> envelopes()
{
    const QColor civil(0xD9, 0x48, 0x2B);
    const QColor bank(0x1C, 0x6B, 0x5A);
    const QColor telecom(0x6A, 0x3F, 0xC8);
    const QColor shop(0xE0, 0x7A, 0x16);
    // All eight envelopes share this one date chip.
    const QString date = QStringLiteral("2025년 3월 1일 토요일");
    return {
        {QStringLiteral("01-jinbon-disaster-management-issued.png"), QStringLiteral("재난안전통합센터"),
         QStringLiteral("긴급재난문자 · 국가기관"), QStringLiteral("재"), civil, date,
         QStringLiteral("[Web발신]\n[재난안전통합센터] 오늘 14시 강변구 일대에 호우경보가 발효되었습니다. "
                        "하천변과 지하차도 통행을 삼가고 안전한 곳으로 대피하시기 바랍니다."),
         QStringLiteral("https://www.safetycenter.example/alerts/0301"), QStringLiteral("오후 1:52"),
         QStringLiteral("발행 봉투 · HC-2025-0301-DM-0001")},
        {QStringLiteral("02-jinbon-bank-marketing-issued.png"), QStringLiteral("한결은행"),
         QStringLiteral("금융기관 · 공식 발신번호"), QStringLiteral("한"), bank, date,
         QStringLiteral("[Web발신]\n[한결은행] 3월 금융 안내\n봄맞이 적금 우대금리 이벤트가 시작되었습니다. "
                        "자세한 내용은 한결은행 앱 또는 가까운 영업점에서 확인하세요. "
                        "한결은행은 문자로 개인정보나 비밀번호를 묻지 않습니다."),
         QString(), QStringLiteral("오전 10:05"), QStringLiteral("발행 봉투 · HC-2025-0301-BK-0002")},
        {QStringLiteral("03-jinbon-telecom-marketing-issued.png"), QStringLiteral("누리텔레콤"),
         QStringLiteral("통신사 · 공식 발신번호"), QStringLiteral("누"), telecom, date,
         QStringLiteral("[Web발신]\n[누리텔레콤] 3월 요금제 혜택 안내\n이번 달 데이터 2GB가 추가로 제공됩니다. "
                        "별도 신청 없이 자동 적용됩니다."),
         QStringLiteral("https://www.nuritelecom.example/benefit"), QStringLiteral("오전 11:20"),
         QStringLiteral("발행 봉투 · HC-2025-0301-TC-0003")},
        {QStringLiteral("04-pelmora-shopping-issued.png"), QStringLiteral("펠모라 쇼핑 (Pelmora)"),
         QStringLiteral("일반기업 · 제품 안내"), QStringLiteral("P"), shop, date,
         QStringLiteral("[Web발신]\n[펠모라] 봄 신상품 안내\n회원 전용 10% 할인 쿠폰이 앱 쿠폰함에 발급되었습니다. "
                        "쿠폰은 3월 31일까지 사용할 수 있습니다."),
         QStringLiteral("https://www.pelmora.example/spring"), QStringLiteral("오후 3:14"),
         QStringLiteral("발행 봉투 · HC-2025-0301-CO-0004")},

        // Forged look-alikes: same colours, same layout, copied issue mark.
        {QStringLiteral("01-fake-disaster.png"), QStringLiteral("재난안전통합쎈터"),
         QStringLiteral("긴급재난문자 · 국가기관"), QStringLiteral("재"), civil, date,
         QStringLiteral("[Web발신]\n[재난안전통합쎈터] 호우 피해 재난지원금 지급 대상입니다. "
                        "오늘 자정까지 아래 주소에서 본인인증 후 신청하지 않으면 지급이 취소됩니다."),
         QStringLiteral("http://safetycenter-relief.example/claim?id=88120"), QStringLiteral("오후 1:58"),
         QStringLiteral("발행 봉투 · HC-2025-0301-DM-0001")},
        {QStringLiteral("02-fake-bank.png"), QStringLiteral("한결은헹"),
         QStringLiteral("금융기관 · 공식 발신번호"), QStringLiteral("한"), bank, date,
         QStringLiteral("[Web발신]\n[한결은헹] 고객님 계좌가 이상 거래로 일시 정지되었습니다. "
                        "즉시 아래 주소에서 보안카드 번호와 비밀번호를 입력해 해제하세요."),
         QStringLiteral("http://hangyeol-bank.secure-login.example/unlock"), QStringLiteral("오전 10:07"),
         QStringLiteral("발행 봉투 · HC-2025-0301-BK-0002")},
        {QStringLiteral("03-fake-telecom.png"), QStringLiteral("누리텔래콤"),
         QStringLiteral("통신사 · 공식 발신번호"), QStringLiteral("누"), telecom, date,
         QStringLiteral("[Web발신]\n[누리텔래콤] 미납 요금 환급금 38,400원이 발생했습니다. "
                        "오늘까지 신청하지 않으면 소멸됩니다. 앱 설치 후 신청하세요."),
         QStringLiteral("http://nuri-te1ecom.refund-now.example/app.apk"), QStringLiteral("오전 11:24"),
         QStringLiteral("발행 봉투 · HC-2025-0301-TC-0003")},
        {QStringLiteral("04-fake-company.png"), QStringLiteral("펠모라 쇼핑 (PeImora)"),
         QStringLiteral("일반기업 · 제품 안내"), QStringLiteral("P"), shop, date,
         QStringLiteral("[Web발신]\n[PeImora] 주문하신 상품이 주소 불명으로 배송 보류 중입니다. "
                        "24시간 안에 주소를 수정하지 않으면 반송됩니다."),
         QStringLiteral("http://peImora-delivery.example/track?n=2207"), QStringLiteral("오후 3:19"),
         QStringLiteral("발행 봉투 · HC-2025-0301-CO-0004")},
    };
}

} // namespace

// Exit status 2 means wrong usage, and 1 means the font is missing or a PNG could not be written.
int main(int argc, char **argv)
{
    // No window is shown; the offscreen platform is enough to draw text.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this object exists, because the platform is
    // chosen when it is built. It is only set when unset, so a caller's own choice wins. The
    // application also has to exist before the font database is queried.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    if (!QFontDatabase::families().contains(kFontFamily)) {
        std::fprintf(stderr, "font \"%s\" not found (install fonts-noto-cjk)\n", qPrintable(kFontFamily));
        return 1;
    }
    // mkpath creates any missing parent folders. Its result is not checked, so an unusable folder
    // shows up as the first failed save, which exits with status 1.
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // A fresh list is built and drawn in order, genuine envelopes first.
    for (const Envelope &e : envelopes())
        drawEnvelope(e, folder);
    return 0;
}
