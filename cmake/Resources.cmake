# Resource scripts are compiled by the platform's resource compiler (llvm-rc, which preprocesses with clang)
# into a standard resource file (.res), which is then placed in the module's ".rsrc" section, where the
# host's loader reads it. Scripts find the platform's names ("winres.h") in the SDK's host/include/rc.
find_program(FROSTMANTLE_LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED
    DOC "The resource compiler (Debian package llvm; scripts/setup.sh installs it)")
# llvm-rc finds clang by itself; it is looked for here so that a machine without one fails at configure time
# rather than with a puzzling parse error.
find_program(FROSTMANTLE_CLANG NAMES clang REQUIRED
    DOC "The C preprocessor llvm-rc runs on resource scripts (Debian package clang)")
set(FROSTMANTLE_RC_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../host/include/rc)
cmake_path(NORMAL_PATH FROSTMANTLE_RC_INCLUDE_DIR)

# frostmantle_compile_resources(<name> <script.rc>): a target <name> whose RES_FILE property is the output.
function(frostmantle_compile_resources name script)
    get_filename_component(script_abs ${script} ABSOLUTE)
    get_filename_component(script_dir ${script_abs} DIRECTORY)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
    file(GLOB deps CONFIGURE_DEPENDS
        ${script_dir}/*.h ${script_dir}/*.manifest ${FROSTMANTLE_RC_INCLUDE_DIR}/*.h)
    get_filename_component(script_name ${script_abs} NAME)
    # Scripts are UTF-8 (code page 65001). The output is written beside the target and renamed, so that a
    # failed run never leaves a partial file behind (llvm-rc exits 0 even when it refuses its arguments).
    # The script is named relative to its folder: llvm-rc reads an absolute path such as /check/... as an
    # option.
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${out}.tmp
        COMMAND ${FROSTMANTLE_LLVM_RC} /C 65001 /I ${script_dir} /I ${FROSTMANTLE_RC_INCLUDE_DIR}
                /FO ${out}.tmp ${script_name}
        COMMAND ${CMAKE_COMMAND} -E rename ${out}.tmp ${out}
        WORKING_DIRECTORY ${script_dir}
        DEPENDS ${script_abs} ${deps}
        COMMENT "Compiling resources ${script}"
        VERBATIM)
    add_custom_target(${name} DEPENDS ${out})
    set_target_properties(${name} PROPERTIES RES_FILE ${out})
endfunction()

# frostmantle_embed_resources(<module target> <resource target>)
function(frostmantle_embed_resources target res_target)
    add_dependencies(${target} ${res_target})
    get_target_property(res ${res_target} RES_FILE)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --add-section .rsrc=${res} --set-section-flags .rsrc=noload,readonly
                $<TARGET_FILE:${target}>
        VERBATIM)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${res})
endfunction()
