#pragma once

#include <QString>
#include <stdexcept>

// A run-time failure inside a class: a number and a description. It never crosses a class
// boundary; members catch it and answer False/empty/-1 with ErrMsg, event handlers report it.
namespace ErrNo {
// The description of a failure number of the table below (empty for an unknown number).
QString Description(int number);
}  // namespace ErrNo

class AppError : public std::runtime_error {
public:
    // A failure of the table below, with its standard description.
    explicit AppError(int number) : AppError(number, ErrNo::Description(number)) {}
    AppError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), mNumber(number), mDescription(description) {}

    int Number() const { return mNumber; }
    const QString& Description() const { return mDescription; }

private:
    int mNumber;
    QString mDescription;
};

// Failure numbers, one table for the whole tool; ErrNo::Description gives their texts.
namespace ErrNo {
constexpr int InvalidProcedureCall = 5;  // invalid argument
constexpr int Overflow = 6;
constexpr int SubscriptOutOfRange = 9;
constexpr int DivisionByZero = 11;
constexpr int TypeMismatch = 13;
constexpr int BadFileName = 52;
constexpr int FileNotFound = 53;
constexpr int InputPastEnd = 62;
constexpr int PathNotFound = 76;
constexpr int ObjectNotSet = 91;
// Serial port failures (port control numbers).
constexpr int PortOpen = 8005;        // port already open / in use
constexpr int PortDenied = 8004;      // the user may not open the device
constexpr int PortNotOpen = 8012;     // operation needs an open port
constexpr int PortInvalid = 8002;     // invalid port number / missing device
constexpr int PortSetting = 8010;     // hardware not available / invalid setting
constexpr int PortWrite = 8015;       // write failed
constexpr int PortRead = 8016;        // read failed
// Line ownership (the tool's own numbers).
constexpr int LineBusy = 8020;   // another exchange waits on the line: no command starts inside it
constexpr int LineInImage = 8021; // a firmware image is on the line: nothing may enter it
}  // namespace ErrNo
