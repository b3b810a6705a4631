/*
 * Maps each failure number of the ErrNo table to its description text; AppError's one-argument
 * constructor uses it, so a failure thrown by number alone carries the matching message in both
 * Description() and what().
 */
#include "platform/AppError.h"

namespace ErrNo {

QString Description(int number) {
    // Any number outside the table reaches the default and yields an empty string, so
    // AppError(number) for such a number has an empty description and an empty what() text.
    switch (number) {
        case InvalidProcedureCall: return QStringLiteral("プロシージャの呼び出し、または引数が不正です。");
        case Overflow: return QStringLiteral("オーバーフローしました。");
        case SubscriptOutOfRange: return QStringLiteral("インデックスが有効範囲にありません。");
        case DivisionByZero: return QStringLiteral("0 で除算しました。");
        case TypeMismatch: return QStringLiteral("型が一致しません。");
        case BadFileName: return QStringLiteral("ファイル名または番号が不正です。");
        case FileNotFound: return QStringLiteral("ファイルが見つかりません。");
        case InputPastEnd: return QStringLiteral("ファイルにこれ以上データがありません。");
        case PathNotFound: return QStringLiteral("パスが見つかりません。");
        case ObjectNotSet: return QStringLiteral("オブジェクト変数が設定されていません。");
        case PortInvalid: return QStringLiteral("ポート番号が不正です。");
        case PortOpen: return QStringLiteral("ポートは既に開かれています。");
        case PortDenied: return QStringLiteral("ポートを開く権限がありません。");
        case PortSetting: return QStringLiteral("ハードウェアを使用できないか、設定が不正です。");
        case PortNotOpen: return QStringLiteral("ポートが開かれていません。");
        case PortWrite: return QStringLiteral("ポートへの書き込みに失敗しました。");
        case PortRead: return QStringLiteral("ポートからの読み込みに失敗しました。");
        case LineBusy: return QStringLiteral("通信線は他の通信が使用中です。");
        case LineInImage: return QStringLiteral("ファームウエア更新のデータ送信中です。");
        default: return QString();
    }
}

}  // namespace ErrNo
