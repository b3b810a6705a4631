#pragma once

#include <QString>

#include "programs/ProgramFile.h"

// Captions and status texts of the main window, byte for byte as the user sees them.
namespace MainText {

inline QString Caption() {
    return QStringLiteral("QX-742 Tool");
}
inline QString WindowName() {
    return QStringLiteral("frmMain");
}

inline QString RunCaption() {
    return QStringLiteral("プログラム実行(&G)");
}
inline QString StopCaption() {
    return QStringLiteral("プログラム中止(&C)");
}
inline QString PauseCaption() {
    return QStringLiteral("プログラム一時停止");
}
inline QString ResumeCaption() {
    return QStringLiteral("プログラム再開");
}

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
inline QString PlanWriting() {
    return QStringLiteral("プログラム書き込み中...");
}
inline QString PlanWriteFailed() {
    return QStringLiteral("●プログラムの書き込みに失敗しました。");
}
inline QString PlanWritten() {
    return QStringLiteral("◎書き込み成功");
}

inline QString PlanReading() {
    return QStringLiteral("プログラム読み出し中...");
}
inline QString PlanRead() {
    return QStringLiteral("◎プログラムを読み出しました。");
}
inline QString PlanReadFailed() {
    return QStringLiteral("●プログラムの読み出しに失敗しました。");
}

inline QString MemswWriting() {
    return QStringLiteral("パラメータの書き込み中...");
}
inline QString MemswWritten() {
    return QStringLiteral("◎パラメータの書き込みに成功しました。");
}
inline QString MemswWriteFailed() {
    return QStringLiteral("●パラメータの書き込みに失敗しました。");
}
inline QString MemswReading() {
    return QStringLiteral("パラメータの読み出し中...");
}
inline QString MemswRead() {
    return QStringLiteral("◎パラメータを読み出しました。");
}
inline QString MemswReadFailed() {
    return QStringLiteral("●パラメータの読み出しに失敗しました。");
}
inline QString MemswInitialising() {
    return QStringLiteral("パラメータの初期化中...");
}
inline QString MemswInitialised() {
    return QStringLiteral("◎パラメータの初期化に成功しました。");
}
inline QString MemswInitFailed() {
    return QStringLiteral("●パラメータの初期化に失敗しました。");
}

inline QString Running() {
    return QStringLiteral("...駆動プログラム実行中です...");
}
inline QString RunFailed() {
    return QStringLiteral("●プログラムの実行に失敗しました。");
}

inline QString ConnectTesting() {
    return QStringLiteral("接続テスト中...");
}
inline QString ConnectOk() {
    return QStringLiteral("◎接続テスト成功");
}
inline QString ConnectFailed() {
    return QStringLiteral("●接続テスト失敗 : ");
}
inline QString ConnectFailedTitle() {
    return QStringLiteral("接続テスト失敗");
}
// Saving the detail settings closes the controller's port.
inline QString DetailSettingsSaved() {
    return QStringLiteral("◎詳細設定を保存しました。接続テストを行ってください。");
}
inline QString MemswAutoReadFailed() {
    return QStringLiteral("●パラメ－タ読み出し失敗 : 再度接続テストを行ってください。");
}

inline QString MemswEmptyValue() {
    return QStringLiteral("パラメータはすべての項目の指定が必要です。");
}

inline QString FileSaved() {
    return QStringLiteral("◎ファイルに保存しました。");
}
inline QString FileSaveFailed() {
    return QStringLiteral("●ファイル保存に失敗しました。");
}
inline QString MemswFileLoaded() {
    return QStringLiteral("◎パラメータ・ファイルを読みこみました。");
}
inline QString PlanFileLoading() {
    return QStringLiteral("プログラム・ファイルの読み込み中...");
}
inline QString PlanFileLoaded() {
    return QStringLiteral("◎プログラム・ファイルを読み込みました。");
}
// Some lines of a program file could not be read; the first of them by its line in the file.
inline QString PlanFileBadLine(int line, const QString& text) {
    return ProgramFile::BadLineMessage(line, text);
}
// A program file with a control byte is not loaded; the line and the byte ("0x1a") are named.
inline QString PlanFileControlByte(int line, const QString& byte) {
    return ProgramFile::ControlByteMessage(line, byte);
}
inline QString UnknownFile() {
    return QStringLiteral("●不明な形式のファイルです。");
}

inline QString PlanTempFile() {
    return QStringLiteral("~qx742prog.tmp");
}

}  // namespace MainText
