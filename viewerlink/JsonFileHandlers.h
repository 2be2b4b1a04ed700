// SAX handlers that collect highlight geometry from the JSON input files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "RVCParam.h"

// Set by the reader: the file's size and how many of its bytes the parse has taken.
struct ParseProgress {
    size_t fileBytes = 0;
    std::function<size_t()> bytesParsed;
};

// Every number reaches Number as a double, arrays change the depth, and everything
// else is accepted and ignored, so no callback ever stops the parse.
template <class Derived>
class JsonFileHandler {
public:
    bool Null() { return true; }
    bool Bool(bool) { return true; }
    bool Int(int value) { return Number(value); }
    bool Uint(unsigned value) { return Number(value); }
    bool Int64(int64_t value) { return Number(static_cast<double>(value)); }
    bool Uint64(uint64_t value) { return Number(static_cast<double>(value)); }
    bool Double(double value) { return Number(value); }
    bool RawNumber(const char*, unsigned, bool) { return true; }
    bool String(const char*, unsigned, bool) { return true; }
    bool StartObject() { return true; }
    bool Key(const char*, unsigned, bool) { return true; }
    bool EndObject(unsigned) { return true; }

    bool StartArray()
    {
        ++depth;
        return true;
    }

    bool EndArray(unsigned)
    {
        static_cast<Derived&>(*this).OnArrayEnd();
        --depth;
        return true;
    }

    // A handler with nothing to do at an array end keeps this one.
    void OnArrayEnd() {}

    int32_t depth = 0;
    ParseProgress progress;

private:
    bool Number(double value)
    {
        static_cast<Derived&>(*this).OnNumber(value);
        return true;
    }
};

class ColorsFileHandler : public JsonFileHandler<ColorsFileHandler> {
public:
    void OnNumber(double value);
    void OnArrayEnd();

    std::vector<std::vector<int>> colors;
    std::vector<int> currentColor;
};

class PointsFileHandler : public JsonFileHandler<PointsFileHandler> {
public:
    void OnNumber(double value);
    void OnArrayEnd();

    std::vector<RVCPoint3> points;
    std::vector<double> currentCoordinates;
};

class NumbersFileHandler : public JsonFileHandler<NumbersFileHandler> {
public:
    void OnNumber(double value);

    std::vector<double> numbers;
};

class PolygonFileHandler : public JsonFileHandler<PolygonFileHandler> {
public:
    void OnNumber(double value);
    void OnArrayEnd();

    std::vector<RVCPoint3> points;
    std::vector<int> indices;
    std::vector<double> currentCoordinates;
};
