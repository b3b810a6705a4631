/*
 * Turns the command line of the controller script tool into an Arguments value. Options are taken
 * first, each with or without a value. The first operand is then looked up as a command in a table
 * that gives its operand count. Per-command checks of axes, holders, directions and speeds follow.
 * Every refusal returns false with a message in *error, and Parse writes *out only on success.
 * ParseSessionLine runs the same parser on one line read in a session and also refuses options
 * that belong to the whole run.
 */
#include "ctl/CtlArguments.h"

#include <QLocale>
#include <QRegularExpression>
#include <QProcess>
#include <cmath>

#include "serial/PortSlots.h"

namespace Ctl {

namespace {

// Marks a command that takes axis and value pairs. Parse accepts a non-empty, even count of at
// most 2*kAxes, e.g. "X 1 Y 2" is four operands.
constexpr int kPairs = -1;  // AXIS VALUE, once or more

struct CommandForm {
    const char* name;
    Command command;
    int operands;  // how many arguments the command takes (kPairs: axis and value pairs)
};

// Command words are matched exactly and case-sensitively by a linear scan.
constexpr CommandForm kCommands[] = {
    {"status", Command::Status, 0},
    {"position", Command::Position, 0},
    {"write-program", Command::WriteProgram, 2},
    {"read-program", Command::ReadProgram, 2},
    {"run", Command::Run, 1},
    {"stop", Command::Stop, 0},
    {"read-parameters", Command::ReadParameters, 1},
    {"write-parameters", Command::WriteParameters, 1},
    {"move-to", Command::MoveTo, kPairs},
    {"move-by", Command::MoveBy, kPairs},
    {"home", Command::Home, 1},
    {"speed", Command::Speed, 2},
    {"wait", Command::Wait, 0},
    {"cancel", Command::Cancel, 0},
    {"session", Command::Session, 0},
};

// The highest level accepted in the single-number form of speed; 0 is the lowest.
constexpr int kMaxSpeedLevel = 5;

// The C locale means "1.5" parses whatever the user's locale is and "1,5" does not. Infinite or
// NaN results are refused.
bool IsNumber(const QString& text, double* value = nullptr) {
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (ok && value) *value = v;
    return ok && std::isfinite(v);
}

// These are the only commands that accept --wait.
bool TakesWait(Command c) {
    return c == Command::Run || c == Command::MoveTo || c == Command::MoveBy || c == Command::Home;
}

bool IsMove(Command c) {
    return c == Command::MoveTo || c == Command::MoveBy;
}

// Always returns false, so callers can write return Fail(...); error may be null.
bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// "COM1".."COM8" (either case) as 1..8; 0 for anything else.
int PortNumberOf(const QString& text) {
    // The digits must equal the number's plain form, so "com3" gives 3 while "COM03", "COM+3" and
    // numbers above PortSlots::kSlotCount give 0.
    if (!text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return 0;
    bool ok = false;
    const int n = text.mid(3).toInt(&ok);
    return ok && n >= 1 && n <= PortSlots::kSlotCount && text.mid(3) == QString::number(n) ? n : 0;
}

}  // namespace

// Takes a digit from 1 to kAxes or the axis letter in either case, and returns the 1-based axis
// number, or 0 when nothing matches.
int AxisNumberOf(const QString& text) {
    static const QString kNames[kAxes] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
    for (int n = 1; n <= kAxes; ++n)
        if (text == QString::number(n) || text.compare(kNames[n - 1], Qt::CaseInsensitive) == 0) return n;
    return 0;
}

// splitCommand honours quotes, so a session line can name a file containing spaces. Only the
// single word "quit" ends the session; "quit now" goes to Parse and is refused as an unknown
// command.
bool ParseSessionLine(const QString& line, Arguments* out, QString* error) {
    const QStringList words = QProcess::splitCommand(line);
    if (words.size() == 1 && words.at(0) == QLatin1String("quit")) {
        *out = Arguments();
        out->command = Command::Quit;
        out->commandName = words.at(0);
        return true;
    }
    Arguments a;
    if (!Parse(words, &a, error)) {
        // The command word, for the answer, also when the rest was refused.
        if (out) out->commandName = words.value(0);
        return false;
    }
    // Options for the whole run and a nested session are refused inside a session; commandName is
    // still filled in so the answer can name the command.
    if (a.help || a.version || a.json || a.port != 0 || !a.settingsFile.isNull() || !a.wireLogFile.isNull() ||
        a.command == Command::Session) {
        out->commandName = a.commandName;
        return Fail(error, QStringLiteral("セッションの中では %1 を指定できません。")
                               .arg(a.command == Command::Session ? a.commandName : QStringLiteral("オプション")));
    }
    *out = a;
    return true;
}

// A holder is one hex digit in either case. For example, "A" is 10 and becomes plan 11, so 0
// through F map to 1 through 16. A longer text or a non-hex character gives 0, which callers treat
// as refused.
int PlanNumberOfHolder(const QString& holder) {
    if (holder.size() != 1) return 0;
    bool ok = false;
    const int n = holder.toInt(&ok, 16);
    return ok ? n + 1 : 0;
}

// Options and operands may be mixed in any order. A repeated option keeps its last value.
bool Parse(const QStringList& args, Arguments* out, QString* error) {
    Arguments a;
    QStringList operands;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        // A negative value ("-1.5") is an operand, not an option.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-") || IsNumber(arg)) {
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
        // Only long options split at "=", so "-h=x" stays whole and is refused as unknown.
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        const bool takesValue = arg == QLatin1String("--port") || arg == QLatin1String("--settings") ||
                                arg == QLatin1String("--wire-log") || arg == QLatin1String("--timeout") ||
                                arg == QLatin1String("--direction");
        // The next argument is taken as the value even when it starts with "-", e.g. "--direction
        // -".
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
        } else if (arg == QLatin1String("--json")) {
            a.json = true;
        } else if (arg == QLatin1String("--pulses")) {
            a.pulses = true;
        } else if (arg == QLatin1String("--timeout")) {
            // A value is accepted only when it is 0 or more. The check further down treats a
            // negative timeoutSeconds as not given.
            if (!IsNumber(value, &a.timeoutSeconds) || a.timeoutSeconds < 0)
                return Fail(error, QStringLiteral("--timeout は 0 以上の秒数で指定してください: %1").arg(value));
        } else if (arg == QLatin1String("--direction")) {
            a.direction = value;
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
            // Not a stream: the log would mix with the answers (a file of that name is "./-").
            if (value == QLatin1String("-"))
                return Fail(error, QStringLiteral("--wire-log には - ではなくファイル名を指定してください。"));
            a.wireLogFile = value;
        } else {
            return Fail(error, QStringLiteral("不明なオプションです: %1").arg(arg));
        }
    }
    // Help and version skip every command check, so "--help" succeeds even when followed by
    // nonsense.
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
    // Fixed counts must match exactly. For example, "run" takes one holder, so "run 0 1" is
    // refused.
    const bool countOk = form->operands == kPairs
                             ? !operands.isEmpty() && operands.size() % 2 == 0 && operands.size() <= 2 * kAxes
                             : operands.size() == form->operands;
    if (!countOk) return Fail(error, QStringLiteral("%1 の引数の数が違います。").arg(a.commandName));
    if (a.wait && !TakesWait(a.command))
        return Fail(error, QStringLiteral("--wait は run, move-to, move-by, home にだけ指定できます。"));
    // A timeout is accepted with --wait or the wait command, and refused otherwise.
    if (a.timeoutSeconds >= 0 && !a.wait && a.command != Command::Wait)
        return Fail(error, QStringLiteral("--timeout は --wait または wait と共に指定してください。"));
    if (a.pulses && !IsMove(a.command))
        return Fail(error, QStringLiteral("--pulses は move-to, move-by にだけ指定できます。"));
    if (!a.direction.isNull() && a.command != Command::Home)
        return Fail(error, QStringLiteral("--direction は home にだけ指定できます。"));
    // The holder stays null for commands without one, so the holder conversion further down is
    // skipped for them.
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
        case Command::MoveTo:
        case Command::MoveBy:
            // For example, "X 10 Y -5" sets axisGiven[0] and axisGiven[1]. A second X is refused.
            for (int i = 0; i + 1 < operands.size(); i += 2) {
                const int axis = AxisNumberOf(operands.at(i));
                if (axis == 0)
                    return Fail(error, QStringLiteral("軸は 1, 2, 3 または X, Y, Z で指定してください: %1")
                                           .arg(operands.at(i)));
                if (a.axisGiven[axis - 1])
                    return Fail(error, QStringLiteral("軸が2回指定されています: %1").arg(operands.at(i)));
                double value = 0;
                // With --pulses a value must be whole, so "X 1.5 --pulses" is refused.
                if (!IsNumber(operands.at(i + 1), &value) ||
                    (a.pulses && value != std::trunc(value)))
                    return Fail(error, QStringLiteral("値が数値ではありません: %1").arg(operands.at(i + 1)));
                a.axisGiven[axis - 1] = true;
                a.values[axis - 1] = value;
            }
            break;
        case Command::Home: {
            const QString& axis = operands.at(0);
            // For "all", homeAxis is left as is, and the checks below read homeAxis 0 as every
            // axis.
            if (axis.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0) {
                a.homeAxis = AxisNumberOf(axis);
                if (a.homeAxis == 0)
                    return Fail(error,
                                QStringLiteral("軸は 1, 2, 3, X, Y, Z または all で指定してください: %1").arg(axis));
            }
            // One sign, or (all axes) one sign an axis.
            const QString& d = a.direction;
            // The direction must be non-empty and made only of '+' and '-'.
            const bool signs = !d.isEmpty() && !d.contains(QRegularExpression(QStringLiteral("[^+-]")));
            // No direction passes. One sign always passes, and kAxes signs pass only for all, so
            // "home X --direction +-+" is refused.
            if (!d.isNull() && !(signs && (d.size() == 1 || (a.homeAxis == 0 && d.size() == kAxes))))
                return Fail(error, QStringLiteral("--direction は + または - (all では +-+ のように軸ごとにも可) "
                                                  "で指定してください: %1")
                                       .arg(d));
            // A single sign for all is spread to one copy per axis, so "-" becomes "---" when
            // there are three axes.
            if (a.homeAxis == 0 && d.size() == 1) a.direction = QString(kAxes, d.at(0));
            break;
        }
        case Command::Speed: {
            a.speedAxis = AxisNumberOf(operands.at(0));
            if (a.speedAxis == 0)
                return Fail(error,
                            QStringLiteral("軸は 1, 2, 3 または X, Y, Z で指定してください: %1").arg(operands.at(0)));
            // "3" is level 3 and "6" is refused. The S,F,R form needs exactly three integers,
            // whose spaces are trimmed so "10, 20, 30" passes. Those three values are not
            // range-checked here.
            const QStringList parts = operands.at(1).split(QLatin1Char(','));
            bool ok = true;
            if (parts.size() == 1) {
                a.speedLevel = parts.at(0).toInt(&ok);
                ok = ok && a.speedLevel >= 0 && a.speedLevel <= kMaxSpeedLevel;
            } else {
                ok = parts.size() == 3;
                for (int i = 0; ok && i < 3; ++i)
                    a.speedSFR[size_t(i)] = parts.at(i).trimmed().toInt(&ok);
            }
            if (!ok)
                return Fail(error,
                            QStringLiteral("速度はレベル 0～5 か S,F,R で指定してください: %1").arg(operands.at(1)));
            break;
        }
        default:
            break;
    }
    // An empty file name, which a quoted "" in a session line can produce, is refused for every
    // command that takes a file.
    const bool takesFile = a.command == Command::WriteProgram || a.command == Command::ReadProgram ||
                           a.command == Command::ReadParameters || a.command == Command::WriteParameters;
    if (takesFile && a.file.isEmpty())
        return Fail(error, QStringLiteral("ファイル名が空です。"));
    // The holder is converted last, after the file check, so a bad holder is reported only when
    // the file name was given.
    if (!holder.isNull()) {
        a.planNumber = PlanNumberOfHolder(holder);
        if (a.planNumber == 0)
            return Fail(error, QStringLiteral("ホルダーは 0 から F で指定してください: %1").arg(holder));
    }
    *out = a;
    return true;
}

// Usage text for --help. The exit codes it lists are not set by this parser.
QString HelpText() {
    return QStringLiteral(
        "使い方: qx742ctl [--port COMn] [--settings FILE] [--wire-log FILE] [--json] COMMAND [ARGS]\n"
        "\n"
        "QX-742 をスクリプトから操作します。QX-742 Tool と同じ設定ファイル、確認、メッセージ、\n"
        "ファイル形式を使います。コマンドごとに接続テストを行ってから実行します (session は最初に1回)。\n"
        "\n"
        "コマンド:\n"
        "  status                     状態を ready / busy / interlock で表示します\n"
        "                             (終了コード 0 / 3 / 4)\n"
        "  position                   3軸の現在位置を表示単位で1行にタブ区切りで表示します\n"
        "  write-program FILE HOLDER  プログラムファイル ([Plan] CSV) をホルダー 0～F に書き込みます\n"
        "  read-program HOLDER FILE   ホルダー 0～F のプログラムをプログラムファイルに保存します\n"
        "  run HOLDER [--wait [--timeout S]]\n"
        "                             ホルダーのプログラムを実行します。--wait で終了 (COMP) まで待ちます\n"
        "  stop                       全軸を停止します (L:W)\n"
        "  cancel                     実行中のプログラムを中止します (P:E, P:H)\n"
        "  read-parameters FILE       パラメータをパラメータファイル ([MEMSW] CSV) に保存します\n"
        "  write-parameters FILE      パラメータファイルの値をコントローラーに書き込みます\n"
        "  move-to AXIS VALUE [AXIS VALUE ...] [--pulses] [--wait [--timeout S]]\n"
        "  move-by AXIS VALUE [AXIS VALUE ...] [--pulses] [--wait [--timeout S]]\n"
        "                             軸 (1, 2, 3 または X, Y, Z) を絶対位置へ / 相対に移動します。\n"
        "                             値は表示単位、--pulses でパルス。--wait なしは開始で戻ります\n"
        "  home AXIS|all [--direction +|-|+-+] [--wait [--timeout S]]\n"
        "                             原点復帰します\n"
        "  speed AXIS LEVEL|S,F,R     軸の速度をレベル 0～5 か S,F,R で設定します\n"
        "  wait [--timeout S]         コントローラーが READY になるまで待ち、現在位置を表示します\n"
        "  session                    標準入力から1行1コマンドを読み、1行ずつ答えます。\n"
        "                             接続テストは最初の1回だけです。quit か入力の終わりで終了します\n"
        "                             (quit なしで入力が終わると、動かした軸を止めてから終了します)\n"
        "\n"
        "オプション:\n"
        "  --port COMn       使うポート COM1～COM8 (既定: 設定ファイルのポート)。COMn は環境変数\n"
        "                    QX742_COMn の装置、なければ /dev/ttyS(n-1) です\n"
        "  --settings FILE   設定ファイル (既定: QX-742 Tool の qx742tool.ini)\n"
        "  --wire-log FILE   送受信の記録を FILE に追記します (- は使えません)\n"
        "  --json            コマンドごとに JSON を1行、標準出力に出します:\n"
        "                    command, ok, reason, message と state, moving, position, pulses\n"
        "  --timeout S       --wait と wait の待ちの上限 (秒)。超えたら移動・実行を止めて終了コード 7\n"
        "                    (なければ設定の停止タイムアウト。run --wait だけは COMP まで)\n"
        "  -h, --help        この説明を表示します\n"
        "  --version         版を表示します\n"
        "\n"
        "環境変数:\n"
        "  QX742_CONNECT_PAUSE_MS  ポートを開いてから問い合わせるまでの待ち (ミリ秒、既定 2000、0 で待たない)\n"
        "\n"
        "メッセージは標準エラー出力に、status と position の結果は標準出力に出ます (--json では\n"
        "すべて標準出力の JSON)。\n"
        "終了コード (reason):\n"
        "  0 成功 (ok)      1 失敗 (failed, refused, bad-file)    2 使い方の誤り (usage)\n"
        "  3 BUSY (busy)    4 インターロック (interlock)         5 応答なし (no-reply)\n"
        "  6 ポート使用中 (port-in-use)    7 時間切れ (timeout)\n"
        "  8 ポートがない・開けない (no-port, permission)\n"
        "  129 SIGHUP, 130 Ctrl+C (SIGINT), 143 SIGTERM (cancelled): 実行中のプログラムと軸を止めてから\n"
        "  終了します\n");
}

}  // namespace Ctl
