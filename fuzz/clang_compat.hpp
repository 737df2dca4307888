// Force-included in the fuzzing build only, where Debian's clang meets libstdc++ 12 and asio.
#if defined(__clang__)
// Clang 16 implements what libstdc++'s std::expected needs (conditionally trivial special
// members) but still reports the older concepts level, which hides <expected>.
#if defined(__cpp_concepts) && __cpp_concepts < 202002L
#undef __cpp_concepts
#define __cpp_concepts 202002L
#endif
// asio looks for clang's old coroutine TS only; the standard coroutines are there.
#if defined(__cpp_impl_coroutine) && !defined(ASIO_HAS_CO_AWAIT)
#define ASIO_HAS_CO_AWAIT 1
#endif
#endif
