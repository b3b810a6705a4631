#include "ctl/CtlArguments.h"

#include "serial/PortSlots.h"

namespace Ctl {

namespace {

struct CommandForm {
    const char* name;
    Command command;
    int operands;  // how many arguments the command takes
};

constexpr CommandForm kCommands[] = {
    {"status", Command::Status, 0},
    {"position", Command::Position, 0},
    {"write-program", Command::WriteProgram, 2},
    {"read-program", Command::ReadProgram, 2},
    {"run", Command::Run, 1},
    {"stop", Command::Stop, 0},
    {"read-parameters", Command::ReadParameters, 1},
    {"write-parameters", Command::WriteParameters, 1},
};

bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// "COM1".."COM8" (either case) as 1..8; 0 for anything else.
int PortNumberOf(const QString& text) {
    if (!text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return 0;
    bool ok = false;
    const int n = text.mid(3).toInt(&ok);
    return ok && n >= 1 && n <= PortSlots::kSlotCount && text.mid(3) == QString::number(n) ? n : 0;
}

}  // namespace

int PlanNumberOfHolder(const QString& holder) {
    if (holder.size() != 1) return 0;
    bool ok = false;
    const int n = holder.toInt(&ok, 16);
    return ok ? n + 1 : 0;
}

bool Parse(const QStringList& args, Arguments* out, QString* error) {
    Arguments a;
    QStringList operands;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            operands << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString value;
        bool hasValue = false;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        const bool takesValue = arg == QLatin1String("--port") || arg == QLatin1String("--settings") ||
                                arg == QLatin1String("--wire-log");
        if (takesValue && !hasValue) {
            if (i + 1 >= args.size()) return Fail(error, QStringLiteral("%1 の値がありません。").arg(arg));
            value = args.at(++i);
        } else if (!takesValue && hasValue) {
            return Fail(error, QStringLiteral("%1 は値を取りません。").arg(arg));
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            a.help = true;
        } else if (arg == QLatin1String("--version")) {
            a.version = true;
        } else if (arg == QLatin1String("--wait")) {
            a.wait = true;
        } else if (arg == QLatin1String("--port")) {
            a.port = PortNumberOf(value);
            if (a.port == 0)
                return Fail(error,
                            QStringLiteral("ポートは COM1 から COM8 で指定してください: %1").arg(value));
        } else if (arg == QLatin1String("--settings")) {
            if (value.isEmpty()) return Fail(error, QStringLiteral("--settings のファイル名が空です。"));
            a.settingsFile = value;
        } else if (arg == QLatin1String("--wire-log")) {
            if (value.isEmpty()) return Fail(error, QStringLiteral("--wire-log のファイル名が空です。"));
            a.wireLogFile = value;
        } else {
            return Fail(error, QStringLiteral("不明なオプションです: %1").arg(arg));
        }
    }
    if (a.help || a.version) {
        *out = a;
        return true;
    }
    if (operands.isEmpty()) return Fail(error, QStringLiteral("コマンドを指定してください。"));
    a.commandName = operands.takeFirst();
    const CommandForm* form = nullptr;
    for (const CommandForm& f : kCommands)
        if (a.commandName == QLatin1String(f.name)) form = &f;
    if (!form) return Fail(error, QStringLiteral("不明なコマンドです: %1").arg(a.commandName));
    a.command = form->command;
    if (operands.size() != form->operands)
        return Fail(error, QStringLiteral("%1 の引数の数が違います。").arg(a.commandName));
    if (a.wait && a.command != Command::Run)
        return Fail(error, QStringLiteral("--wait は run にだけ指定できます。"));
    QString holder;
    switch (a.command) {
        case Command::WriteProgram:
            a.file = operands.at(0);
            holder = operands.at(1);
            break;
        case Command::ReadProgram:
            holder = operands.at(0);
            a.file = operands.at(1);
            break;
        case Command::Run:
            holder = operands.at(0);
            break;
        case Command::ReadParameters:
        case Command::WriteParameters:
            a.file = operands.at(0);
            break;
        default:
            break;
    }
    if (form->operands > 0 && a.file.isEmpty() && a.command != Command::Run)
        return Fail(error, QStringLiteral("ファイル名が空です。"));
    if (!holder.isNull()) {
        a.planNumber = PlanNumberOfHolder(holder);
        if (a.planNumber == 0)
            return Fail(error, QStringLiteral("ホルダーは 0 から F で指定してください: %1").arg(holder));
    }
    *out = a;
    return true;
}

QString HelpText() {
    return QStringLiteral(
        "使い方: qx742ctl [--port COMn] [--settings FILE] [--wire-log FILE] COMMAND [ARGS]\n"
        "\n"
        "QX-742 をスクリプトから操作します。QX-742 Tool と同じ設定ファイル、確認、メッセージ、\n"
        "ファイル形式を使います。コマンドごとに接続テストを行ってから実行します。\n"
        "\n"
        "コマンド:\n"
        "  status                     状態を ready / busy / interlock で表示します\n"
        "                             (終了コード 0 / 3 / 4)\n"
        "  position                   3軸の現在位置を表示単位で1行にタブ区切りで表示します\n"
        "  write-program FILE HOLDER  プログラムファイル ([Plan] CSV) をホルダー 0～F に書き込みます\n"
        "  read-program HOLDER FILE   ホルダー 0～F のプログラムをプログラムファイルに保存します\n"
        "  run HOLDER [--wait]        ホルダーのプログラムを実行します。--wait で終了 (COMP) まで待ち、\n"
        "                             その間の Ctrl+C でプログラムと全軸を停止します\n"
        "  stop                       全軸を停止します\n"
        "  read-parameters FILE       パラメータをパラメータファイル ([MEMSW] CSV) に保存します\n"
        "  write-parameters FILE      パラメータファイルの値をコントローラーに書き込みます\n"
        "\n"
        "オプション:\n"
        "  --port COMn       使うポート COM1～COM8 (既定: 設定ファイルのポート)。COMn は環境変数\n"
        "                    QX742_COMn の装置、なければ /dev/ttyS(n-1) です\n"
        "  --settings FILE   設定ファイル (既定: QX-742 Tool の qx742tool.ini)\n"
        "  --wire-log FILE   送受信の記録を FILE に追記します\n"
        "  -h, --help        この説明を表示します\n"
        "  --version         版を表示します\n"
        "\n"
        "環境変数:\n"
        "  QX742_CONNECT_PAUSE_MS  ポートを開いてから問い合わせるまでの待ち (ミリ秒、既定 2000)\n"
        "\n"
        "メッセージは標準エラー出力に、status と position の結果は標準出力に出ます。\n"
        "終了コード: 0 成功、1 失敗、2 使い方の誤り、3 BUSY、4 インターロック、\n"
        "            130 Ctrl+C (SIGINT)、143 SIGTERM\n");
}

}  // namespace Ctl
