#pragma once

#include <QString>

#include "programs/ProgramFile.h"
#include "programs/StatusTexts.h"

// Captions and status texts of the main window, byte for byte as the user sees them (the texts
// qx742ctl shows as well are in programs/StatusTexts.h).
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

inline QString PlanWriting() {
    return QStringLiteral("プログラム書き込み中...");
}

inline QString PlanReading() {
    return QStringLiteral("プログラム読み出し中...");
}

inline QString MemswWriting() {
    return QStringLiteral("パラメータの書き込み中...");
}
inline QString MemswReading() {
    return QStringLiteral("パラメータの読み出し中...");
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

inline QString ConnectTesting() {
    return QStringLiteral("接続テスト中...");
}
inline QString ConnectOk() {
    return QStringLiteral("◎接続テスト成功");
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

inline QString FileSaved() {
    return QStringLiteral("◎ファイルに保存しました。");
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
// A program file the program file check refused is not loaded; its message says where and why.
inline QString PlanFileRefused(const QString& message) {
    return QStringLiteral("●") + message;
}

inline QString PlanTempFile() {
    return QStringLiteral("~qx742prog.tmp");
}

}  // namespace MainText
