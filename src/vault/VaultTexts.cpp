#include "VaultTexts.h"

namespace holm::vaulttexts {

namespace {

using Row = const char *const[6];

QString pick(Row &row, int language)
{
    return QString::fromUtf8(row[language >= 0 && language < 6 ? language : 0]);
}

} // namespace

int languageIndex(const QString &code)
{
    static const char *const codes[] = {"ko", "en", "ja", "zh", "hi", "ru"};
    for (int i = 1; i < 6; ++i) {
        if (code == QLatin1String(codes[i]))
            return i;
    }
    return 0;
}

QString protectFileButton(int language)
{
    static Row row = {"보호", "Protect", "保護", "保护", "सुरक्षित करें", "Защитить"};
    return pick(row, language);
}

QString selectFolderButton(int language)
{
    static Row row = {"폴더 선택", "Select folder", "フォルダを選択", "选择文件夹", "फ़ोल्डर चुनें", "Выбрать папку"};
    return pick(row, language);
}

QString protectExternalButton(int language)
{
    static Row row = {"외장 파일 보호", "Protect external file", "外部ファイルを保護", "保护外置文件", "बाहरी फ़ाइल सुरक्षित करें", "Защитить внешний файл"};
    return pick(row, language);
}

QString cloakButton(int language)
{
    static Row row = {"클로킹", "Cloak", "クローク", "隐藏保护", "क्लोक करें", "Скрыть"};
    return pick(row, language);
}

QString aliasMessage(int language)
{
    static Row row = {"클로킹 별칭", "Cloaking alias", "クローク別名", "隐藏保护别名", "क्लोकिंग उपनाम", "Псевдоним скрытия"};
    return pick(row, language);
}

QString aliasInformative(int language)
{
    static Row row = {"보호 파일 목록에 표시할 별칭을 입력하세요.", "Enter the alias shown in Protected Files.", "保護ファイル一覧に表示する別名を入力してください。", "请输入受保护文件列表中显示的别名。", "सुरक्षित फ़ाइल सूची में दिखने वाला उपनाम दर्ज करें।", "Введите псевдоним для списка защищённых файлов."};
    return pick(row, language);
}

QString aliasApply(int language)
{
    static Row row = {"적용", "Apply", "適用", "应用", "लागू करें", "Применить"};
    return pick(row, language);
}

QString aliasCancel(int language)
{
    static Row row = {"취소", "Cancel", "キャンセル", "取消", "रद्द करें", "Отмена"};
    return pick(row, language);
}

QString aliasPlaceholder(int language)
{
    static Row row = {"표시할 별칭을 입력하세요", "Enter an alias", "表示する別名を入力", "请输入显示别名", "उपनाम दर्ज करें", "Введите псевдоним"};
    return pick(row, language);
}

QString restoreCloakedTitle(int language)
{
    static Row row = {"클로킹 파일 원본 복원", "Restore cloaked original", "クローク原本を復元", "恢复隐藏保护原件", "क्लोक किया मूल बहाल करें", "Восстановить скрытый оригинал"};
    return pick(row, language);
}

QString restoreLegacyTitle(int language)
{
    static Row row = {"기존 클로킹 파일 복원", "Restore legacy cloaked file", "旧クロークファイルを復元", "恢复旧版隐藏文件", "पुरानी क्लोक फ़ाइल बहाल करें", "Восстановить старый скрытый файл"};
    return pick(row, language);
}

QString restoreCloakedButton(int language)
{
    static Row row = {"복원", "Restore", "復元", "恢复", "बहाल करें", "Восстановить"};
    return pick(row, language);
}

QString restoreProtectedTitle(int language)
{
    static Row row = {"보호 파일 원본 복원", "Restore protected original", "保護原本を復元", "恢复受保护原件", "सुरक्षित मूल बहाल करें", "Восстановить защищённый оригинал"};
    return pick(row, language);
}

QString restoreProtectedButton(int language)
{
    static Row row = {"복원", "Restore", "復元", "恢复", "बहाल करें", "Восстановить"};
    return pick(row, language);
}

QString unconfirmedOnDisk(int language)
{
    static Row row = {"변경은 적용되었지만 디스크에 기록되었는지 확인하지 못해 아무것도 지우지 않았습니다: ",
        "The change was made, but it could not be confirmed on disk, so nothing was deleted: ",
        "変更は適用されましたが、ディスクへの書き込みを確認できなかったため、何も削除していません: ",
        "更改已生效，但无法确认已写入磁盘，因此未删除任何内容: ",
        "बदलाव लागू हो गया, पर डिस्क पर लिखे जाने की पुष्टि नहीं हो सकी, इसलिए कुछ भी हटाया नहीं गया: ",
        "Изменение выполнено, но запись на диск не подтверждена, поэтому ничего не удалено: "};
    return pick(row, language);
}

QString insideVault(int language)
{
    static Row row = {"앱이 쓰는 폴더나 데스크톱 키링 안의 항목은 선택할 수 없습니다.",
        "Items in the app's own folders or in the desktop's keyrings cannot be chosen.",
        "アプリ自身のフォルダやデスクトップのキーリング内の項目は選択できません。",
        "无法选择应用自身文件夹或桌面密钥环中的项目。",
        "ऐप के अपने फ़ोल्डरों या डेस्कटॉप कीरिंग के अंदर के आइटम नहीं चुने जा सकते।",
        "Элементы в собственных папках приложения или в связках ключей рабочего стола выбрать нельзя."};
    return pick(row, language);
}

QString legacyOriginalKept(int language)
{
    static Row row = {"선택한 위치에 기존 클로킹 파일을 복원했지만 숨겨진 원래 파일을 지우지 못했습니다: ",
        "The legacy cloaked file was restored to the chosen location, but the hidden original could not be removed: ",
        "選択した場所に旧クロークファイルを復元しましたが、隠された元のファイルを削除できませんでした: ",
        "已将旧版隐藏文件恢复到所选位置，但无法删除隐藏的原文件: ",
        "पुरानी क्लोक फ़ाइल चुने गए स्थान पर बहाल हो गई, पर छिपी मूल फ़ाइल हटाई नहीं जा सकी: ",
        "Старый скрытый файл восстановлен в выбранное место, но скрытый оригинал удалить не удалось: "};
    return pick(row, language);
}

QString writeNotNoted(int language)
{
    static Row row = {"쓰는 중인 파일을 정리용으로 기록해 둘 수 없어 아무것도 쓰지 않았습니다.",
        "The file being written could not be noted for clean-up, so nothing was written.",
        "書き込み中のファイルを後片付け用に記録できなかったため、何も書き込んでいません。",
        "无法记录正在写入的文件以便清理，因此未写入任何内容。",
        "लिखी जा रही फ़ाइल को सफ़ाई के लिए दर्ज नहीं किया जा सका, इसलिए कुछ भी नहीं लिखा गया।",
        "Не удалось отметить записываемый файл для очистки, поэтому ничего не записано."};
    return pick(row, language);
}

QString noPrivateFolder(int language)
{
    static Row row = {"이 사용자만 열 수 있는 임시 폴더가 없어 안전 열람용 사본을 만들지 않았습니다: ",
        "There is no temporary folder that only this user can open, so no safe-view copy was made: ",
        "このユーザーだけが開ける一時フォルダがないため、安全閲覧用のコピーを作成しませんでした: ",
        "没有只有此用户才能打开的临时文件夹，因此未创建安全查看用的副本: ",
        "ऐसा कोई अस्थायी फ़ोल्डर नहीं है जिसे केवल यही उपयोगकर्ता खोल सके, इसलिए सुरक्षित दृश्य की प्रति नहीं बनाई गई: ",
        "Нет временной папки, которую может открыть только этот пользователь, поэтому копия для безопасного просмотра не создана: "};
    return pick(row, language);
}

QString noPrivateFolderTookCopy(int language)
{
    static Row row = { "이 사용자만 열 수 있는 임시 폴더 어디에도 안전 열람용 사본을 쓰지 못했습니다: ",
        "The safe-view copy could not be written in any temporary folder that only this user can open: ",
        "このユーザーだけが開ける一時フォルダのどこにも安全閲覧用のコピーを書き込めませんでした: ",
        "无法在任何只有此用户才能打开的临时文件夹中写入安全查看用的副本: ",
        "सुरक्षित दृश्य की प्रति ऐसे किसी भी अस्थायी फ़ोल्डर में नहीं लिखी जा सकी जिसे केवल यही उपयोगकर्ता खोल सके: ",
        "Не удалось записать копию для безопасного просмотра ни в одну временную папку, которую может открыть только "
        "этот пользователь: " };
    return pick(row, language);
}

QString storeUnreadableNotice(int language)
{
    static Row row = {"기록 파일을 읽을 수 없어 그대로 두었습니다: ",
        "A record file could not be read and was left as it is: ",
        "記録ファイルを読み込めなかったため、そのままにしました: ",
        "无法读取记录文件，已保持原样: ",
        "रिकॉर्ड फ़ाइल पढ़ी नहीं जा सकी, इसलिए उसे जैसी थी वैसी ही छोड़ दिया गया: ",
        "Не удалось прочитать файл записей, он оставлен как есть: "};
    return pick(row, language);
}

QString storeKeptUnchanged(int language)
{
    static Row row = {"시작할 때 읽지 못한 기록 파일은 바꾸지 않으므로 아무것도 저장하지 않았습니다: ",
        "A record file that could not be read at start is kept unchanged, so nothing was saved: ",
        "起動時に読み込めなかった記録ファイルは変更しないため、何も保存していません: ",
        "启动时无法读取的记录文件保持不变，因此未保存任何内容: ",
        "शुरुआत में न पढ़ी जा सकी रिकॉर्ड फ़ाइल को बदला नहीं जाता, इसलिए कुछ भी सहेजा नहीं गया: ",
        "Файл записей, который не удалось прочитать при запуске, не изменяется, поэтому ничего не сохранено: "};
    return pick(row, language);
}

QString ownedItemsSkipped(int language, qsizetype count)
{
    // The count stands where no plural form of the language has to agree with it.
    static Row row = {"앱이나 데스크톱 키링이 쓰는 항목 %1개는 건너뛰었습니다.",
        "Items skipped because the app or the desktop's keyrings use them: %1.",
        "アプリやデスクトップのキーリングが使う項目%1件はスキップしました。",
        "已跳过应用或桌面密钥环使用的 %1 个项目。",
        "ऐप या डेस्कटॉप कीरिंग द्वारा उपयोग किए जाने के कारण छोड़े गए आइटम: %1।",
        "Пропущено элементов, которые использует приложение или связки ключей рабочего стола: %1."};
    return pick(row, language).arg(count);
}

} // namespace holm::vaulttexts
