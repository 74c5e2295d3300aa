#pragma once
// The run-time library stand-in, all of it.
#include "Classes.h"
#include "Color.h"
#include "Exceptions.h"
#include "Format.h"
#include "RtlMath.h"
#include "Streams.h"
#include "StringList.h"
#include "SysUtils.h"
#include "Types.h"
#include "Variant.h"
