# Run by `cmake --install` for each desktop entry: fills in the program's path under the prefix
# this install was given, then installs the entry (DESTDIR and the install manifest included).
# Set by the caller: VESK_ENTRY_TEMPLATE (the entry with @VESK_DESKTOP_EXEC@ left to fill),
# VESK_ENTRY_NAME (its installed name), VESK_ENTRY_DATADIR and VESK_ENTRY_BINDIR (relative to
# the prefix, or absolute), VESK_ENTRY_PROGRAM (the program's file name) and VESK_ENTRY_SCRATCH
# (a folder of the build tree to write the filled entry in).

function(_vesk_under_prefix dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

# A function, so nothing set here leaks into the rest of the install.
function(_vesk_install_desktop_entry_now)
    _vesk_under_prefix("${VESK_ENTRY_BINDIR}" bindir)
    _vesk_under_prefix("${VESK_ENTRY_DATADIR}" datadir)
    set(program "${bindir}/${VESK_ENTRY_PROGRAM}")
    if(program MATCHES "[\n\r]")
        message(FATAL_ERROR "cannot name ${program} in a desktop entry: it holds a line break")
    endif()

    # Exec takes the path quoted: inside the quotes ", `, $ and \ are escaped with a backslash, and
    # the entry's own string escaping doubles every backslash again; % stands for itself as %%.
    # TryExec is a plain string: only its backslashes are doubled.
    string(REPLACE "\\" "\\\\" try_exec "${program}")
    string(REPLACE "\\" "\\\\\\\\" exec "${program}")
    string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" exec "${exec}")
    string(REPLACE "%" "%%" exec "${exec}")

    file(READ "${VESK_ENTRY_TEMPLATE}" entry)
    string(REPLACE "Exec=\"@VESK_DESKTOP_EXEC@\"" "Exec=\"${exec}\"" entry "${entry}")
    string(REPLACE "TryExec=@VESK_DESKTOP_EXEC@" "TryExec=${try_exec}" entry "${entry}")
    if(entry MATCHES "@VESK_DESKTOP_EXEC@")
        message(FATAL_ERROR "${VESK_ENTRY_TEMPLATE} names the program where no rule here fills it in")
    endif()
    file(MAKE_DIRECTORY "${VESK_ENTRY_SCRATCH}")
    file(WRITE "${VESK_ENTRY_SCRATCH}/${VESK_ENTRY_NAME}" "${entry}")
    file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${VESK_ENTRY_SCRATCH}/${VESK_ENTRY_NAME}")
    # What file(INSTALL) adds to the manifest, out of this function.
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

_vesk_install_desktop_entry_now()
