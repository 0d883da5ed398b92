/*
 * Checks the language, text and section tables that the interface reads its words from, and the
 * phrase translator that rewrites Korean status messages. Each language has a raw code, and UIText
 * picks one column of a six-column row by that language's column index. The status phrase table is
 * searched in row order by holm::tr, so the tests pin both its contents and its ordering rule. The
 * sidebar sections are checked for raw-value round trips, symbols and titles drawn from UIText.
 */
#include "ui/AppLanguage.h"
#include "ui/PhraseTranslator.h"
#include "ui/UIText.h"
#include "ui/VaultSection.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace holm;

namespace {

// Reports whether any UTF-16 unit lies in the Hangul syllable block, the Hangul Jamo block or the
// compatibility Jamo block; the tests use it to tell Korean text from its translations.
bool containsHangul(QStringView text)
{
    // Walks code units, not code points, which is enough here because all three ranges sit in the
    // Basic Multilingual Plane.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F))
            return true;
    }
    // Empty text has no Hangul, so an empty translation cell is caught by the separate isEmpty
    // check rather than here.
    return false;
}

} // namespace

TEST(AppLanguageTest, RawValuesInTableOrder)
{
    // The order here is the order of allAppLanguages, so this list also fixes the order a language
    // picker would show.
    const QStringList expected{QStringLiteral("ko"), QStringLiteral("en"), QStringLiteral("ja"),
                               QStringLiteral("zh"), QStringLiteral("hi"), QStringLiteral("ru")};
    QStringList actual;
    for (AppLanguage language : allAppLanguages) {
        actual.append(rawValue(language));
        // Both conversions must round-trip, so a language whose raw code is misspelt in one place
        // fails here.
        EXPECT_EQ(appLanguageFromRawValue(rawValue(language)), language);
        EXPECT_EQ(currentLanguage(rawValue(language)), language);
    }
    EXPECT_EQ(actual, expected);
}

TEST(AppLanguageTest, AnyOtherCodeMeansKorean)
{
    // Parsing is exact: wrong case, a leading space, a region suffix and the empty string are all
    // rejected, not normalised.
    for (const QString &code : {QStringLiteral("fr"), QStringLiteral("EN"), QStringLiteral("Ja"), QStringLiteral(""),
                                QStringLiteral(" en"), QStringLiteral("en-US"), QStringLiteral("korean")}) {
        EXPECT_FALSE(appLanguageFromRawValue(code).has_value()) << code.toStdString();
        EXPECT_EQ(currentLanguage(code), AppLanguage::ko) << code.toStdString();
    }
    // With no stored code at all, currentLanguage falls back to Korean just as it does for an
    // unknown one.
    EXPECT_EQ(currentLanguage(std::optional<QString>{}), AppLanguage::ko);
}

TEST(AppLanguageTest, NativeNamesOfThePicker)
{
    EXPECT_EQ(nativeName(AppLanguage::en), QStringLiteral("English"));
    EXPECT_EQ(nativeName(AppLanguage::ja), QStringLiteral("日本語"));
    EXPECT_EQ(nativeName(AppLanguage::zh), QStringLiteral("中文"));
    EXPECT_EQ(nativeName(AppLanguage::hi), QStringLiteral("हिन्दी"));
    EXPECT_EQ(nativeName(AppLanguage::ru), QStringLiteral("Русский"));
    // The Korean name is only checked for Hangul, not for an exact string.
    EXPECT_TRUE(containsHangul(nativeName(AppLanguage::ko)));
}

TEST(UITextTest, EveryKeyHasSixTexts)
{
    const QStringList keys = UIText::keys();
    // Adding or removing a key changes this count, so the test must be updated together with the
    // table.
    EXPECT_EQ(keys.size(), 71);
    // Building a set drops repeats, so a smaller set than the list means some key appears twice.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << "duplicate key";
    for (const QString &key : keys) {
        const auto row = UIText::row(key);
        ASSERT_TRUE(row.has_value()) << key.toStdString();
        for (std::size_t i = 0; i < row->size(); ++i) {
            // Every column must be filled, so a new key cannot ship with a language left blank.
            EXPECT_FALSE((*row)[i].isEmpty()) << key.toStdString() << " column " << i;
            // Only the Korean column may hold Hangul; the others are translations.
            if (i > 0) {
                EXPECT_FALSE(containsHangul((*row)[i])) << key.toStdString() << " column " << i;
            }
        }
        // Column 0 is the Korean source; requiring Hangul there catches a row whose columns were
        // shifted by one.
        EXPECT_TRUE(containsHangul((*row)[0])) << key.toStdString();
        for (AppLanguage language : allAppLanguages)
            EXPECT_EQ(UIText(language).t(key), (*row)[static_cast<std::size_t>(columnIndex(language))]);
    }
}

// One expected row: the key and its six texts, indexed by columnIndex like a UIText row.
struct KeyedText {
    const char16_t *key;
    std::array<const char16_t *, 6> texts;
};

class UITextSixLanguages : public ::testing::TestWithParam<KeyedText> {};

TEST_P(UITextSixLanguages, ShowsTheTextOfTheLanguage)
{
    const KeyedText &row = GetParam();
    for (AppLanguage language : allAppLanguages) {
        EXPECT_EQ(UIText(language).t(row.key),
                  QString::fromUtf16(row.texts[static_cast<std::size_t>(columnIndex(language))]))
            << rawValue(language).toStdString();
    }
}

// mobileBound is compared as a raw format with its %d still in place, since t() does not fill it
// in.
INSTANTIATE_TEST_SUITE_P(
    Keys, UITextSixLanguages,
    ::testing::Values(
        KeyedText{u"home", {u"홈", u"Home", u"ホーム", u"主页", u"होम", u"Главная"}},
        KeyedText{u"phishing",
                  {u"피싱 스미싱 검증 시현", u"Phishing & smishing demo", u"フィッシング検証デモ",
                   u"钓鱼与短信诈骗验证演示", u"फ़िशिंग व स्मिशिंग सत्यापन", u"Демонстрация проверки фишинга"}},
        KeyedText{u"quitMessage",
                  {u"Kestrune Holmcrest를 종료하시겠습니까?", u"Quit Kestrune Holmcrest?",
                   u"Kestrune Holmcrestを終了しますか？", u"是否退出 Kestrune Holmcrest？",
                   u"क्या Kestrune Holmcrest बंद करना है?", u"Выйти из Kestrune Holmcrest?"}},
        KeyedText{u"subtitle",
                  {u"파일은 이 Mac에서 로컬로 보호됩니다.", u"Files are protected locally on this Mac.",
                   u"ファイルはこのMacでローカルに保護されます。", u"文件在此 Mac 上本地保护。",
                   u"फ़ाइलें इस Mac पर स्थानीय रूप से सुरक्षित रहती हैं।", u"Файлы защищаются локально на этом Mac."}},
        KeyedText{u"mobileBound",
                  {u"모바일 %d대 결합", u"%d mobile device(s) bound", u"モバイル%d台を結合", u"已绑定 %d 台移动设备",
                   u"%d मोबाइल डिवाइस संबद्ध", u"Привязано мобильных устройств: %d"}}));

TEST(UITextTest, KoreanAndEnglishTextsOfPageKeys)
{
    const UIText ko(AppLanguage::ko);
    const UIText en(AppLanguage::en);
    EXPECT_EQ(ko.t(u"title"), QStringLiteral("내 Mac 시스템 보호"));
    EXPECT_EQ(en.t(u"title"), QStringLiteral("Protect my Mac"));
    EXPECT_EQ(ko.t(u"stopHelp"), QStringLiteral("전체 보호 중지는 보호 파일 화면에서 각 원본을 안전하게 복원한 뒤 진행하세요."));
    EXPECT_EQ(en.t(u"cardGuide"),
              QStringLiteral("A recipient card contains public information for receiving documents. To receive a "
                             "document, create and share your card first. To send, import the other person’s card and "
                             "share only the generated encrypted .ksd file, never the original document or private key."));
    EXPECT_EQ(ko.t(u"pending"), QStringLiteral("다음 구현 단계에서 활성화됩니다."));
    EXPECT_EQ(en.t(u"mobileRequired"), QStringLiteral("Mobile binding required"));
}

TEST(UITextTest, MissingKeyShowsTheKey)
{
    for (AppLanguage language : allAppLanguages) {
        // An unknown key comes back as itself in every language, so a missing text shows up on
        // screen as its key.
        EXPECT_EQ(UIText(language).t(u"noSuchKey"), QStringLiteral("noSuchKey"));
        EXPECT_EQ(UIText(language).t(u"Home"), QStringLiteral("Home")) << "keys are case-sensitive";
        // The empty key is also a miss and yields an empty string.
        EXPECT_EQ(UIText(language).t(u""), QString());
    }
    // row() reports a miss as no value rather than as the key.
    EXPECT_FALSE(UIText::row(u"noSuchKey").has_value());
}

TEST(UITextTest, BoundPhoneFormatTakesOneInteger)
{
    for (AppLanguage language : allAppLanguages) {
        const QString format = UIText(language).t(u"mobileBound");
        // Exactly one %d per language keeps a single integer argument valid for every translation.
        EXPECT_EQ(format.count(QStringLiteral("%d")), 1) << rawValue(language).toStdString();
        // Any percent sign followed by something other than d would be a second or different
        // conversion, so it is rejected.
        EXPECT_FALSE(format.contains(QRegularExpression(QStringLiteral("%[^d]"))));
    }
}

TEST(StatusPhraseTableTest, FortyFourCompleteRows)
{
    const auto table = statusPhraseTable();
    // The table has a fixed 44 rows, each with one Korean phrase and five translations.
    ASSERT_EQ(table.size(), 44u);
    for (std::size_t r = 0; r < table.size(); ++r) {
        EXPECT_TRUE(containsHangul(table[r].korean())) << r;
        for (std::size_t i = 1; i < 6; ++i) {
            EXPECT_FALSE(table[r].texts[i].isEmpty()) << r << " " << i;
            // A translation holding Korean could be matched again by a later row.
            EXPECT_FALSE(containsHangul(table[r].texts[i])) << r << " " << i;
        }
    }
    // First and last rows are pinned: a long phrase leads, and the short word "완료" comes last,
    // after every phrase that might contain it.
    EXPECT_EQ(table.front().korean(), QStringLiteral("진본 확인 완료"));
    EXPECT_EQ(table[4].texts[1], QStringLiteral("The issuer and the unaltered authentic document have been verified."));
    EXPECT_EQ(table.back().korean(), QStringLiteral("완료"));
}

// holm::tr tries rows in order, so a phrase must come before any shorter phrase inside it;
// otherwise the short one would be replaced first and the long one would never match whole.
TEST(StatusPhraseTableTest, LongerPhraseComesBeforeAnyShorterOneItContains)
{
    const auto table = statusPhraseTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            // For each pair i < j, the later row must not contain the earlier one; a failure names
            // both rows counting from one.
            EXPECT_FALSE(table[j].korean().contains(table[i].korean()))
                << "row " << j + 1 << " contains earlier row " << i + 1;
        }
    }
}

struct Translation {
    const char16_t *text;
    AppLanguage language;
    const char16_t *expected;
};

class PhraseTranslatorTest : public ::testing::TestWithParam<Translation> {};

TEST_P(PhraseTranslatorTest, TranslatesPhraseByPhrase)
{
    const Translation &row = GetParam();
    // Only matched phrases are replaced; Korean text between or around them is left as it is.
    EXPECT_EQ(holm::tr(QString::fromUtf16(row.text), row.language), QString::fromUtf16(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PhraseTranslatorTest,
    ::testing::Values(
        // Korean comes back unchanged, phrases and all.
        Translation{u"발행자와 위변조 되지 않은 진본문서임이 확인되었습니다.", AppLanguage::ko,
                    u"발행자와 위변조 되지 않은 진본문서임이 확인되었습니다."},
        Translation{u"KSD 발행 실패: 완료", AppLanguage::ko, u"KSD 발행 실패: 완료"},
        // The whole sentence wins over the word inside it.
        Translation{u"발행자와 위변조 되지 않은 진본문서임이 확인되었습니다.", AppLanguage::en,
                    u"The issuer and the unaltered authentic document have been verified."},
        Translation{u"발행자 이름 없음", AppLanguage::en, u"Issuer 이름 없음"},
        Translation{u"휴대폰 승인이 거부되었거나 만료되었습니다.", AppLanguage::en, u"Phone approval was rejected or expired."},
        Translation{u"먼저 상대방 수신 카드를 등록하고 수신자를 선택하세요.", AppLanguage::en,
                    u"Import the recipient's card and select the recipient first."},
        Translation{u"KSD 발행 실패: 저장할 수 없습니다", AppLanguage::en, u"KSD issuance failed: 저장할 수 없습니다"},
        Translation{u"실패", AppLanguage::en, u"Failed"},
        Translation{u"실패", AppLanguage::ru, u"Ошибка"},
        Translation{u"휴대폰 승인", AppLanguage::ja, u"スマホ承認"},
        // Several phrases in one text, Korean between them kept.
        Translation{u"발행자: 홍 · 발행 시각: 오늘 · 문서 ID: hcksd_1", AppLanguage::en,
                    u"Issuer: 홍 · Issued at: 오늘 · Document ID: hcksd_1"},
        Translation{u"완료 완료", AppLanguage::zh, u"完成 完成"},
        // No row for the judgment title.
        Translation{u"문서 판정", AppLanguage::en, u"문서 판정"},
        Translation{u"문서 판정", AppLanguage::hi, u"문서 판정"},
        Translation{u"Plain English stays", AppLanguage::ja, u"Plain English stays"},
        Translation{u"", AppLanguage::en, u""}));

TEST(PhraseTranslatorTest, JudgmentTitleStaysKoreanInEveryLanguage)
{
    // The judgment title has no row in the phrase table, so it passes through unchanged for every
    // language.
    for (AppLanguage language : allAppLanguages)
        EXPECT_EQ(holm::tr(QStringLiteral("문서 판정"), language), QStringLiteral("문서 판정"));
}

TEST(VaultSectionTest, EightSectionsInSidebarOrder)
{
    // The order here is the sidebar's order as given by allVaultSections.
    const QStringList expected{QStringLiteral("home"),     QStringLiteral("protectedFiles"),
                               QStringLiteral("authenticTransfer"), QStringLiteral("documentJudgment"),
                               QStringLiteral("phishing"), QStringLiteral("security"),
                               QStringLiteral("points"),   QStringLiteral("help")};
    QStringList actual;
    for (VaultSection section : allVaultSections) {
        actual.append(rawValue(section));
        EXPECT_EQ(vaultSectionFromRawValue(rawValue(section)), section);
        // Every section needs a symbol name for its sidebar icon.
        EXPECT_FALSE(symbolName(section).isEmpty());
    }
    EXPECT_EQ(actual, expected);
    // Section parsing is exact too: wrong case and partial names are rejected.
    for (const QString &raw : {QStringLiteral("Home"), QStringLiteral("protected"), QStringLiteral(""),
                               QStringLiteral("documentjudgment")})
        EXPECT_FALSE(vaultSectionFromRawValue(raw).has_value()) << raw.toStdString();
}

TEST(VaultSectionTest, Titles)
{
    const UIText en(AppLanguage::en);
    const UIText ko(AppLanguage::ko);
    const UIText ru(AppLanguage::ru);
    EXPECT_EQ(title(VaultSection::home, ko), QStringLiteral("홈"));
    EXPECT_EQ(title(VaultSection::protectedFiles, en), QStringLiteral("Protected files"));
    EXPECT_EQ(title(VaultSection::authenticTransfer, ru), QStringLiteral("Передача подлинника"));
    // The document judgment title stays Korean even in English and Russian, matching the
    // translator test above.
    EXPECT_EQ(title(VaultSection::documentJudgment, en), QStringLiteral("문서 판정"));
    EXPECT_EQ(title(VaultSection::documentJudgment, ru), QStringLiteral("문서 판정"));
    EXPECT_EQ(title(VaultSection::security, ko), QStringLiteral("보안활동센터"));
    EXPECT_EQ(title(VaultSection::points, en), QStringLiteral("My points"));
    EXPECT_EQ(title(VaultSection::help, UIText(AppLanguage::zh)), QStringLiteral("帮助"));
}
