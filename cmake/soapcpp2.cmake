# Generates the gSOAP bindings of the ONVIF interface header into the build
# tree. One run, one copy of the bindings per process.
find_program(SOAPCPP2 soapcpp2 REQUIRED)
set(GSOAP_SHARE_DIR /usr/share/gsoap CACHE PATH "gSOAP's import, plugin and custom sources")

function(zoz_generate_bindings interface_header out_dir)
    set(generated
        ${out_dir}/soapC.cpp
        ${out_dir}/soapH.h
        ${out_dir}/soapStub.h
        ${out_dir}/soapReplayBindingService.cpp
        ${out_dir}/soapReplayBindingService.h
        ${out_dir}/soapDeviceBindingService.cpp
        ${out_dir}/soapDeviceBindingService.h
        ${out_dir}/soapRecordingBindingService.cpp
        ${out_dir}/soapRecordingBindingService.h
        ${out_dir}/soapSearchBindingService.cpp
        ${out_dir}/soapSearchBindingService.h
        ${out_dir}/soapEventBindingService.cpp
        ${out_dir}/soapEventBindingService.h
        ${out_dir}/soapReceiverBindingService.cpp
        ${out_dir}/soapReceiverBindingService.h
        ${out_dir}/soapwsddProxy.cpp
        ${out_dir}/soapwsddProxy.h)
    add_custom_command(
        OUTPUT ${generated}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        # -2 SOAP 1.2, -j service and proxy classes, -x no sample XML, -L no
        # soapClientLib/ServerLib. Proxies are generated because the wsdd plugin
        # sends its announcements and matches through the wsdd one.
        COMMAND ${SOAPCPP2} -2 -j -x -L -d ${out_dir}
                -I${GSOAP_SHARE_DIR}/import:${GSOAP_SHARE_DIR} ${interface_header}
        DEPENDS ${interface_header}
        COMMENT "soapcpp2: generating ONVIF bindings"
        VERBATIM)
    set(ZOZ_GENERATED_SOURCES ${generated} PARENT_SCOPE)
endfunction()
