/*
 * Applies a macro to each argument of a list by repeated rescanning, since a macro cannot call
 * itself directly.
 */
#pragma once
// ENGINE_JSON_FOR_EACH(macro, a, b, c) expands to macro(a) macro(b) macro(c). Each rescan of
// ENGINE_JSON_EXPAND handles one argument; there are 256 of them.
#define ENGINE_JSON_PARENS ()
// Four levels of four nested calls reach ENGINE_JSON_EXPAND0 4 x 4 x 4 x 4 = 256 times.
#define ENGINE_JSON_EXPAND(...)                                                                    \
    ENGINE_JSON_EXPAND3(ENGINE_JSON_EXPAND3(ENGINE_JSON_EXPAND3(ENGINE_JSON_EXPAND3(__VA_ARGS__))))
#define ENGINE_JSON_EXPAND3(...)                                                                   \
    ENGINE_JSON_EXPAND2(ENGINE_JSON_EXPAND2(ENGINE_JSON_EXPAND2(ENGINE_JSON_EXPAND2(__VA_ARGS__))))
#define ENGINE_JSON_EXPAND2(...)                                                                   \
    ENGINE_JSON_EXPAND1(ENGINE_JSON_EXPAND1(ENGINE_JSON_EXPAND1(ENGINE_JSON_EXPAND1(__VA_ARGS__))))
#define ENGINE_JSON_EXPAND1(...)                                                                   \
    ENGINE_JSON_EXPAND0(ENGINE_JSON_EXPAND0(ENGINE_JSON_EXPAND0(ENGINE_JSON_EXPAND0(__VA_ARGS__))))
#define ENGINE_JSON_EXPAND0(...) __VA_ARGS__

#define ENGINE_JSON_FOR_EACH(macro, ...)                                                           \
    __VA_OPT__(ENGINE_JSON_EXPAND(ENGINE_JSON_FOR_EACH_STEP(macro, __VA_ARGS__)))
// AGAIN is not yet followed by "(" when first scanned, so it stays put until the next rescan: (m,
// a, b) gives m(a) AGAIN ()(m, b), then m(a) m(b). __VA_OPT__ ends the chain after the last
// argument.
#define ENGINE_JSON_FOR_EACH_STEP(macro, first, ...)                                               \
    macro(first) __VA_OPT__(ENGINE_JSON_FOR_EACH_AGAIN ENGINE_JSON_PARENS(macro, __VA_ARGS__))
#define ENGINE_JSON_FOR_EACH_AGAIN() ENGINE_JSON_FOR_EACH_STEP
