// The viewer stand-in's reply script and the text of its log lines, kept apart
// from the window and process code so that they can be tested on their own.
#pragma once

#include "RVCParam.h"

#include <map>
#include <string>
#include <vector>

namespace standin {

std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const std::wstring& text);

// A command the stand-in sends to the host on its own.
struct Send {
    std::wstring command;
    RVCParamMap params;
};

class Script {
public:
    // The code to answer this receipt of the command: the scripted list in
    // order, then its last code again; 0 for an unscripted command.
    int NextReply(const std::wstring& command);

    std::map<std::wstring, std::vector<int>> replies;
    std::map<std::wstring, RVCParamMap> results;
    std::map<std::wstring, std::vector<Send>> sendOn;
    std::vector<Send> sendOnConnect;

private:
    std::map<std::wstring, size_t> receipts_;
};

// Throws std::runtime_error naming the line of the first bad directive.
Script ParseScript(const std::string& utf8Text);
// kind is one of bool, int32, int64, double, string, point, matrix, strings,
// blob, and utf16 / utf16s (texts as hexadecimal code units, "0041,D800");
// throws std::runtime_error when the kind or the value is bad.
RVCValue ParseValue(const std::string& kind, const std::string& text);

// "Int32 5", "String \"a b\"", "Point3 (1, 2, 3)", "Array [\"x\", \"y\"]". Quotes and
// line breaks inside texts are escaped with a backslash; backslashes stay as
// they are, so paths read naturally.
std::string FormatValue(const RVCValue& value);
// "{Key: Kind value, ...}" in map order, without the transport's own "$Command"
// and "$HandlerReturnCode".
std::string FormatMap(const RVCParamMap& map);
std::string FormatRecv(const std::wstring& command, const RVCParamMap& params, int code);
std::string FormatSent(const std::wstring& command, const RVCParamMap& params, int processorCode,
                       int handlerCode, const RVCParamMap& results);

} // namespace standin
