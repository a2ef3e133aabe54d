# Resource scripts are compiled by the stand-in's resource compiler (rfrc) into a binary resource file,
# which is then placed in the module's ".rsrc" section, where the host's loader reads it.

# frostmantle_compile_resources(<name> <script.rc>): a target <name> whose RES_FILE property is the output.
function(frostmantle_compile_resources name script)
    get_filename_component(script_abs ${script} ABSOLUTE)
    get_filename_component(script_dir ${script_abs} DIRECTORY)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
    file(GLOB deps CONFIGURE_DEPENDS ${script_dir}/*.h ${script_dir}/*.manifest)
    add_custom_command(OUTPUT ${out}
        COMMAND rfrc -I ${script_dir} -o ${out} ${script_abs}
        DEPENDS rfrc ${script_abs} ${deps}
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
