/*
 * Maps language codes to the six interface languages and picks a language's text from a fixed
 * six-entry table. Every table lists its texts in the Language enum's order, so pick indexes the
 * array by the enum's value. languageCode uses the same mechanism with a table of codes, so
 * languageFromCode(languageCode(x)) gives back x for each of the six languages.
 */
#include "KSDTexts.h"

#include "defaults/Defaults.h"

namespace holm::ksd {

// The comparison is exact and case-sensitive: "EN" or "en-US" fall through to Korean.
Language languageFromCode(const QString &code)
{
    if (code == QLatin1String("en"))
        return Language::en;
    if (code == QLatin1String("ja"))
        return Language::ja;
    if (code == QLatin1String("zh"))
        return Language::zh;
    if (code == QLatin1String("hi"))
        return Language::hi;
    if (code == QLatin1String("ru"))
        return Language::ru;
    return Language::ko;
}

// A null Defaults, an absent setting or an unknown code all give Korean; the setting is read on
// each call, never cached.
Language interfaceLanguage(const Defaults *defaults)
{
    if (!defaults)
        return Language::ko;
    return languageFromCode(defaults->string(QStringLiteral("holm.language")).value_or(QString()));
}

QString languageCode(Language language)
{
    // Same order as the enum: ko is index 0, so pick(Language::zh, codes) reads index 3 and gives
    // "zh".
    static const SixTexts codes{"ko", "en", "ja", "zh", "hi", "ru"};
    return pick(language, codes);
}

QString pick(Language language, const SixTexts &texts)
{
    // The enum's values 0 to 5 are the array's indices, so each enumerator needs an entry in every
    // SixTexts table.
    return QString::fromUtf8(texts[std::size_t(language)]);
}

namespace texts {

const SixTexts recipientRequired{
    "먼저 상대방 수신 카드를 등록하고 수신자를 선택하세요.",
    "Import the recipient's card and select the recipient first.",
    "先に相手の受信カードを登録し、受信者を選択してください。",
    "请先导入对方的接收卡并选择收件人。",
    "पहले प्राप्तकर्ता कार्ड आयात करें और प्राप्तकर्ता चुनें।",
    "Сначала импортируйте карту получателя и выберите получателя.",
};

const SixTexts saveCardPrompt{
    "수신 카드 저장", "Save recipient card", "受信カードを保存", "保存接收卡", "प्राप्तकर्ता कार्ड सहेजें",
    "Сохранить карту получателя",
};

const SixTexts chooseSourcePrompt{
    "보낼 문서 선택",          "Select document to send",       "送信文書を選択", "选择要发送的文档",
    "भेजने का दस्तावेज़ चुनें", "Выбрать документ для отправки",
};

const SixTexts saveKSDPrompt{
    "KSD 저장 위치", "Save KSD", "KSDを保存", "保存 KSD", "KSD सहेजें", "Сохранить KSD",
};

// Each entry ends in a colon (full-width in Chinese) and, outside Chinese, a space, so the text
// reads as a prefix for what follows it.
const SixTexts preparationFailed{
    "KSD 준비 실패: ",   "KSD preparation failed: ", "KSD準備失敗: ", "KSD 准备失败：",
    "KSD तैयारी विफल: ", "Не удалось подготовить KSD: ",
};

const SixTexts issuanceFailed{
    "KSD 발행 실패: ",        "KSD issuance failed: ",     "KSD発行失敗: ", "KSD 签发失败：",
    "KSD जारी करना विफल: ", "Не удалось выпустить KSD: ",
};

const SixTexts chooseKSDPrompt{
    "KSD 선택", "Select KSD", "KSDを選択", "选择 KSD", "KSD चुनें", "Выбрать KSD",
};

const SixTexts waitingForApproval{
    "등록 휴대폰의 열람 승인을 기다립니다.",
    "Waiting for viewing approval on the registered phone.",
    "登録スマホの閲覧承認を待っています。",
    "等待已注册手机批准查看。",
    "पंजीकृत फ़ोन पर देखने की मंज़ूरी की प्रतीक्षा है।",
    "Ожидание разрешения на зарегистрированном телефоне.",
};

const SixTexts approvalNotCompleted{
    "모바일 승인이 완료되지 않아 열람하지 않았습니다.",
    "Not opened because mobile approval was not completed.",
    "モバイル承認未完了のため開きませんでした。",
    "手机批准未完成，未打开文档。",
    "मोबाइल मंज़ूरी पूरी नहीं हुई, दस्तावेज़ नहीं खोला गया।",
    "Документ не открыт: подтверждение на телефоне не завершено.",
};

const SixTexts revealFailed{
    "파일 관리자를 열 수 없습니다. 파일 위치: ",
    "The file manager could not be opened. The file is at: ",
    "ファイルマネージャを開けませんでした。ファイルの場所: ",
    "无法打开文件管理器。文件位置：",
    "फ़ाइल मैनेजर नहीं खुल सका। फ़ाइल का स्थान: ",
    "Не удалось открыть файловый менеджер. Файл находится здесь: ",
};

} // namespace texts

} // namespace holm::ksd
