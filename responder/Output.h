// Where the responder's commands send what they have to say; the front end decides how it
// reaches the user.
#pragma once

#include "WString.h"

class Output {
public:
    virtual ~Output() = default;

    // A line of a command's result, for people.
    virtual void Line(const WString& line) = 0;
    // A line that scripts read: names in it exactly as they are.
    virtual void Record(const WString& line) = 0;
    // A problem the user must hear of, one line.
    virtual void Problem(const WString& message) = 0;
};
