# Warnings for every target of ours; third-party headers come in as SYSTEM includes.
option(FROSTMANTLE_WERROR "Treat compiler warnings as errors (CI turns this on)" OFF)

function(frostmantle_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wcast-align -Wformat=2 -Wimplicit-fallthrough
        $<$<BOOL:${FROSTMANTLE_WERROR}>:-Werror>)
endfunction()
