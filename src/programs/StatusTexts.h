#pragma once

#include <QString>

// The main window's status texts that qx742ctl shows as well, byte for byte as the user sees them.
namespace MainText {

inline QString Busy() {
    return QStringLiteral("●QX-742がBUSYです。");
}

inline QString Cancelled() {
    return QStringLiteral("○中止しました。");
}

// After a write cut by a cancel or a quit: the holder (its label "0" to "F") or the parameter block
// holds only the beginning of what was sent.
inline QString HalfWrittenPlan(const QString& label) {
    return QStringLiteral("プログラム「%1」は途中までしか書き込まれていません。").arg(label);
}

inline QString HalfWrittenMemsw() {
    return QStringLiteral("パラメータは途中までしか書き込まれていません。");
}

inline QString NothingToWrite() {
    return QStringLiteral("●書き込む内容がありません。");
}

inline QString PlanWriteFailed() {
    return QStringLiteral("●プログラムの書き込みに失敗しました。");
}

inline QString PlanWritten() {
    return QStringLiteral("◎書き込み成功");
}

inline QString PlanRead() {
    return QStringLiteral("◎プログラムを読み出しました。");
}

inline QString PlanReadFailed() {
    return QStringLiteral("●プログラムの読み出しに失敗しました。");
}

inline QString MemswWritten() {
    return QStringLiteral("◎パラメータの書き込みに成功しました。");
}

inline QString MemswWriteFailed() {
    return QStringLiteral("●パラメータの書き込みに失敗しました。");
}

inline QString MemswRead() {
    return QStringLiteral("◎パラメータを読み出しました。");
}

inline QString MemswReadFailed() {
    return QStringLiteral("●パラメータの読み出しに失敗しました。");
}

inline QString Running() {
    return QStringLiteral("...駆動プログラム実行中です...");
}

inline QString RunFailed() {
    return QStringLiteral("●プログラムの実行に失敗しました。");
}

inline QString ConnectFailed() {
    return QStringLiteral("●接続テスト失敗 : ");
}

inline QString MemswEmptyValue() {
    return QStringLiteral("パラメータはすべての項目の指定が必要です。");
}

inline QString FileSaveFailed() {
    return QStringLiteral("●ファイル保存に失敗しました。");
}

inline QString UnknownFile() {
    return QStringLiteral("●不明な形式のファイルです。");
}

}  // namespace MainText
