#pragma once

#include <QString>

// Bilingual messages of the server-file routines (reduced by LangText when shown).
namespace ServerFileText {
inline const QString AuthenticationFailed =
    QStringLiteral("تعذر التأكد من الخادوم~Failed to authenticate server");
inline const QString TableNotLoaded = QStringLiteral(
    "تعذر اتمام جمع متطلبات التواصل مع الخادوم~Unable to complete server connection requirements");
inline const QString UploadFailed =
    QStringLiteral("تعذر ارسال بيانات الى الخادوم~Could not upload data onto server");
inline const QString PackageNotFound =
    QStringLiteral("تعذر الوصول الى ملف النظام في الخادوم~Failed to find system file on server");
inline const QString PackageNotVerified =
    QStringLiteral("تعذر التحقق من سلامة ملف النظام~Could not verify the system file");
inline const QString DatabaseNameTaken =
    QStringLiteral("اسم قاعدة البيانات حجزه مشترك آخر للتو، الرجاء اختيار اسم آخر~The database name was just "
                   "taken by another subscriber; please choose another name");
// The establishment page's refusals of a registration or VAT number that another subscription
// holds; the upload gives them too, for a number taken since the fetch.
inline const QString RegistrationNumberUsed =
    QStringLiteral("رقم السجل مسنخدم تحت اشتراك آخر~Registration number is used under another subscription");
inline const QString VatNumberUsed =
    QStringLiteral("الرقم الضريبي مسنخدم تحت اشتراك آخر~VAT number is used under another subscription");
// The server's rename replaces an existing file (a server unlike OpenSSH's, or OpenSSH's on a file
// system without hard links): two setups could overwrite each other's record, so none is written.
inline const QString RenameReplaces = QStringLiteral(
    "تعذر ارسال بيانات الى الخادوم: الخادوم يستبدل الملف الموجود عند إعادة التسمية، فلا يمكن حفظ "
    "البيانات عليه بأمان~Could not upload data onto server: the server's rename replaces an "
    "existing file, so data cannot be saved on it safely");
// The folder of the local copies: the user's Downloads, made when it is missing.
inline const QString DownloadsNotCreated =
    QStringLiteral("تعذر إنشاء مجلد التنزيلات للمستخدم على هذا الجهاز~Cannot create the user's Downloads "
                   "folder on this computer");
} // namespace ServerFileText
