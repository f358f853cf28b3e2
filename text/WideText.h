// The project's text: its type, formatter, comparisons and conversions.
#pragma once

#include "Format.h"
#include "HostName.h"
#include "NameCompare.h"
#include "Utf8.h"
#include "WString.h"
