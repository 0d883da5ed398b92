#include "KSDError.h"

#include "KSDTexts.h"

namespace holm {

KSDError::KSDError(Code code)
    : m_code(code)
    , m_what(description(code).toUtf8())
{
}

QString KSDError::description(Code code, const QString &languageCode)
{
    switch (code) {
    case Code::invalidSchema:
        return QStringLiteral("KSD 형식이 올바르지 않습니다.");
    case Code::invalidSignature:
        return QStringLiteral("발행자 서명이 유효하지 않습니다.");
    case Code::invalidLayerBinding:
        return QStringLiteral("KSD 비가시적 5계층 결박이 올바르지 않습니다.");
    case Code::generalRecipientMismatch:
        return QStringLiteral("일반 열람 KSD이지만 현재 Mac의 수신자 프로필 앞으로 발행된 문서가 아닙니다.");
    case Code::designatedRecipientMismatch:
        return QStringLiteral("열람 지정 KSD이며 현재 Mac은 지정된 열람 기기가 아닙니다.");
    case Code::invalidPayload:
        return QStringLiteral("암호화 원문의 무결성이 일치하지 않습니다.");
    case Code::unsupportedPreview:
        return QStringLiteral("현재 안전 뷰어가 지원하지 않는 파일 형식입니다.");
    case Code::keychain:
        return QStringLiteral("KSD 개인키를 Keychain에 저장하지 못했습니다.");
    case Code::invalidRecipientCard:
        return QStringLiteral("수신 카드의 형식 또는 자체 서명이 올바르지 않습니다.");
    case Code::recipientRequired:
        return ksd::pick(ksd::languageFromCode(languageCode), ksd::texts::recipientRequired);
    case Code::sourceTooLarge:
        return QStringLiteral(
            "KSD 원문은 현재 256MB를 초과할 수 없습니다. 더 큰 동영상은 스트리밍 암호화 지원 후 제공됩니다.");
    case Code::sourceSizeUnavailable:
        return QStringLiteral("선택한 원문의 크기를 확인할 수 없습니다. 파일 접근 권한을 확인해 주세요.");
    case Code::selectionRequired:
        return QStringLiteral("먼저 보낼 문서와 KSD 저장 위치를 선택하세요.");
    case Code::fileChanged:
        return QStringLiteral("확인한 KSD 파일이 그 뒤에 변경되었습니다. 파일을 다시 선택해 확인하세요.");
    case Code::sourceChanged:
        return QStringLiteral("발행하는 동안 원문이 변경되었습니다. 다시 발행하세요.");
    }
    return {};
}

const char *KSDError::what() const noexcept
{
    return m_what.constData();
}

} // namespace holm
