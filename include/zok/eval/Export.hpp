#pragma once

// Marks what libZOKEval.so exports; everything else is hidden.
#define ZOK_EVAL_API __attribute__((visibility("default")))
