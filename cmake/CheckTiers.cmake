# The tier rule: engine-tier files (no windows, no display) never include a window-tier
# header. Run at configure time (include) and on every build (cmake -P, target
# kor_tier_check); either way a breach stops with the offending lines.
#   engine tier: platform/base platform/audio platform/dsp core midi controls/units resources project
#                AudioEffects DSP engine media edit cd record mixer/model
#   window tier: platform/ui controls (but controls/units) DSP/ui view media/ui edit/ui engine/ui record/ui mixer
#                dialogs app
if(NOT KOR_SOURCE_DIR)
  set(KOR_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
endif()

set(kor_engine_tier_dirs platform/base platform/audio platform/dsp core midi controls/units resources project
    AudioEffects DSP engine media edit cd record mixer/model)
set(kor_breaches "")
foreach(dir IN LISTS kor_engine_tier_dirs)
  file(GLOB_RECURSE files "${KOR_SOURCE_DIR}/${dir}/*.h" "${KOR_SOURCE_DIR}/${dir}/*.cpp")
  foreach(f IN LISTS files)
    # The window-tier half of the DSP core lives beside it.
    if(f MATCHES "/DSP/ui/" OR f MATCHES "/media/ui/" OR f MATCHES "/edit/ui/" OR f MATCHES "/engine/ui/"
       OR f MATCHES "/record/ui/")
      continue()
    endif()
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(platform/ui/|controls/|view/|app/)")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"controls/units/")
        continue()
      endif()
      file(RELATIVE_PATH rel "${KOR_SOURCE_DIR}" "${f}")
      string(APPEND kor_breaches "\n  ${rel}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(kor_breaches)
  message(FATAL_ERROR "Engine-tier files include window-tier headers:${kor_breaches}")
endif()

# Engine-tier targets link no window-tier target (only when run inside the configure step,
# after every target is defined).
if(COMMAND get_property AND KOR_CHECK_TARGETS)
  foreach(t kor_platform_base kor_platform_audio kor_platform_dsp kor_core kor_resources kor_midi kor_timeunits
            kor_project kor_effects kor_dsp kor_engine kor_media kor_edit kor_cd
            kor_record kor_wiring_engine kor_mixer_model)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    foreach(l IN LISTS libs)
      if(l MATCHES "^(kor_platform_ui|kor_controls|kor_dsp_ui|kor_view|kor_media_ui|kor_edit_ui|kor_engine_ui|kor_record_ui|kor_mixer|kor_mixer_skin|kor_mixer_window|kor_mixer_console|kor_app|kor_app_[a-z]+)$")
        message(FATAL_ERROR "Engine-tier target ${t} links the window-tier target ${l}")
      endif()
    endforeach()
  endforeach()
endif()
