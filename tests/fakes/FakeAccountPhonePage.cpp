/*
 * Builds the HTML for the fake phone: a shared page shell, POST-form buttons, and pages for an
 * approval, a pairing and a request that is not found. Every value from a caller is HTML-escaped
 * before it goes into the markup. The buttons post to paths under /phone/approve/ or /phone/pair/,
 * which the server's phone handler reads as a decision.
 */
#include "FakeAccountPhonePage.h"

namespace holm::test::FakeAccountPhonePage {

namespace {

QByteArray page(const QString &title, const QString &content)
{
    // The title fills both %1 places, in the title element and the heading. Content is inserted
    // unescaped, because callers pass markup already built from escaped parts.
    const QString html = QStringLiteral(
                             "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                             "<title>%1</title><style>"
                             "body{font-family:sans-serif;max-width:26em;margin:2em auto;padding:0 1em}"
                             "button{font-size:1.1em;padding:.6em 1.2em;margin:.3em}"
                             ".code{font:bold 2.2em monospace;letter-spacing:.1em}"
                             "</style></head><body><h1>%1</h1>%2</body></html>\n")
                             .arg(title.toHtmlEscaped(), content);
    return html.toUtf8();
}

QString button(const QString &action, const QString &label)
{
    // Each button is its own inline form, so two buttons sit side by side, and each submits an
    // empty POST to its action path.
    return QStringLiteral("<form method=\"post\" action=\"%1\" style=\"display:inline\">"
                          "<button type=\"submit\">%2</button></form>")
        .arg(action.toHtmlEscaped(), label.toHtmlEscaped());
}

} // namespace

QByteArray approval(const QString &approvalId, const QString &displayName, const QString &operationLabel,
                    const QString &status)
{
    QString content = QStringLiteral("<p><b>%1</b></p><p>%2</p><p>상태: %3</p>")
                          .arg(operationLabel.toHtmlEscaped(), displayName.toHtmlEscaped(), status.toHtmlEscaped());
    // Buttons appear only while the request is PENDING. Once it is decided, the page shows just
    // the status.
    if (status == QLatin1String("PENDING")) {
        const QString base = QStringLiteral("/phone/approve/") + approvalId;
        content += button(base + QStringLiteral("/approve"), QStringLiteral("승인"))
            + button(base + QStringLiteral("/refuse"), QStringLiteral("거부"));
    }
    return page(QStringLiteral("휴대폰 승인"), content);
}

QByteArray pairing(const QString &pairingId, const QString &purpose, const QString &status,
                   const std::optional<QString> &verificationCode)
{
    QString content = QStringLiteral("<p>%1</p><p>상태: %2</p>").arg(purpose.toHtmlEscaped(), status.toHtmlEscaped());
    // The code box appears only when a code is given, which the server does once a pairing is
    // awaiting the PC's confirmation.
    if (verificationCode) {
        content += QStringLiteral("<p>Mac에 표시된 번호와 같은지 확인하세요.</p><p class=\"code\">%1</p>")
                       .arg(verificationCode->toHtmlEscaped());
    }
    // As on the approval page, decision buttons show only while PENDING, so a decided pairing
    // cannot be answered twice from here.
    if (status == QLatin1String("PENDING")) {
        const QString base = QStringLiteral("/phone/pair/") + pairingId;
        content += button(base + QStringLiteral("/approve"), QStringLiteral("이 휴대폰 등록"))
            + button(base + QStringLiteral("/refuse"), QStringLiteral("거부"));
    }
    return page(QStringLiteral("휴대폰 등록"), content);
}

QByteArray notFound()
{
    return page(QStringLiteral("찾을 수 없음"), QStringLiteral("<p>이 요청은 없거나 끝났습니다.</p>"));
}

} // namespace holm::test::FakeAccountPhonePage
