// Where the responder's commands send what they have to say; the front end decides how it
// reaches the user.
#pragma once

#include <string>

#include "WString.h"

class Output {
public:
    virtual ~Output() = default;

    // A line of a command's result, for people.
    virtual void Line(const WString& line) = 0;
    // A line that scripts read: names in it exactly as they are.
    virtual void Record(const WString& line) = 0;
    // Whether records may come as bytes instead: ShownBytes of each line, each ended by "\n".
    // A caller with many can then convert them on other threads and hand them over in blocks.
    virtual bool TakesRecordBytes() const = 0;
    // Records as those bytes, any number of whole lines; only where TakesRecordBytes.
    virtual void RecordBytes(const std::string& lines) = 0;
    // A problem the user must hear of, one line.
    virtual void Problem(const WString& message) = 0;
};
