# The architecture table: every product target with its folder, tier, level and the product
# targets it depends on. Link lines come from here (kor_library / kor_program below, called
# by the folders' CMakeLists.txt, which name sources and outside libraries only);
# scripts/check-arch.py reads this file to check links, includes and the generated
# docs/DEPENDENCIES.md. One folder holds one target; a file belongs to the target of the
# deepest folder holding it.
#
# Tiers, lowest first: platform (the operating-system stand-ins, headless), engine (no
# windows, no display), window, app. The window framework platform/ui is level 0 of the window
# tier, so no engine-tier target can reach it. A dependency points to a lower tier, or to a
# lower level of the same tier.
#
# kor_arch(<name> <folder> <tier> <level> <dependency>...
#          [UPWARD <dependency>...]           linked, but upward today
#          [UPWARD_HEADERS <target>...])      headers used without a link, upward today
# PROGRAM before the dependencies marks an executable; it shares its library's folder.
# UPWARD and UPWARD_HEADERS list what breaks the order today, each with the work that removes
# it; the check fails on a new upward dependency and on one listed here that no file needs.

#        name                folder             tier      level  depends on
kor_arch(kor_platform_base   platform/base      platform  0)
kor_arch(kor_platform_dsp    platform/dsp       platform  0)
kor_arch(kor_platform_audio  platform/audio     platform  1      kor_platform_base)
kor_arch(kor_platform_lv2    platform/lv2       platform  1      kor_platform_base)
kor_arch(kor_platform_cd     platform/cd        platform  1      kor_platform_base)
kor_arch(kor_platform_midi   platform/midi      platform  1      kor_platform_base)
kor_arch(kor_platform_net    platform/net       platform  1      kor_platform_base)

kor_arch(kor_core            core               engine    0      kor_platform_base)
kor_arch(kor_resources       resources          engine    0)
kor_arch(kor_midikern        midikern           engine    0      kor_platform_midi kor_platform_base)
kor_arch(kor_midi            midi               engine    1      kor_core kor_midikern kor_platform_midi)
kor_arch(kor_effects         AudioEffects       engine    1      kor_core)
kor_arch(kor_workspace_file  app/workspacefile  engine    1      kor_core kor_platform_base
         # The list and layout declarations live in app/frame/Workspaces.h and
         # app/frame/ToolBars.h until they move down beside their file.
         UPWARD_HEADERS kor_app_frame)
# The remote links' engine side: byte strings, arrays and the packet frame.
kor_arch(kor_filemanager     filemanager        engine    1      kor_core kor_platform_net kor_platform_base)
kor_arch(kor_timeunits       controls/units     engine    2      kor_core kor_midi)
kor_arch(kor_dsp             DSP                engine    2      kor_core kor_effects kor_platform_dsp)
kor_arch(kor_project         project            engine    3      kor_core kor_timeunits)
# The mixer's laws, the routing words and the master-section records sit below the render
# that reads them.
kor_arch(kor_mixer_model     mixer/model        engine    4      kor_project kor_core)
# The playback engine in four stacked parts: the devices with the engine's shared words, the
# render with the real-time effect path, playback with the read-ahead cache, bounce and mixdown.
kor_arch(kor_engine_devices  engine/devices     engine    5      kor_mixer_model kor_core kor_timeunits kor_effects
                                                                 kor_platform_audio kor_platform_base
         # The driver callback runs the monitored tracks' stages and the direct monitor skips
         # muted tracks (VipTrackMix.h); the wave devices and the driver host look up the play
         # units' slots (PlayUnits.h), wake the playback thread and hand it done buffers
         # (PlayThread.h); the message drain refills returned buffers and feeds the cache's and
         # the follower's status (PlayThread.h, PlayCache.h, PlayFollow.h). They go once the
         # slots, the wake-ups and the drain are split from the files above them.
         UPWARD kor_engine_render kor_engine_playback)
kor_arch(kor_engine_render   engine/render      engine    6      kor_engine_devices kor_mixer_model kor_dsp kor_effects
                                                                 kor_project kor_core kor_platform_base
         # The render finds its units in the play units' slots (PlayUnits.h), asks project fill
         # for the play range (ProjectFill.h), reads and positions the read-ahead cache
         # (PlayCache.h), takes the varispeed (PlaySpeed.h) and hands the follower its peaks
         # (PlayFollow.h). They go once the slots and the cache's read side are split from the
         # playback files that open and fill them.
         UPWARD kor_engine_playback)
kor_arch(kor_engine_playback engine/playback    engine    7      kor_engine_render kor_engine_devices kor_effects kor_project
                                                                 kor_timeunits kor_core kor_platform_audio kor_platform_base)
kor_arch(kor_engine_mixdown  engine/mixdown     engine    8      kor_engine_playback kor_engine_render kor_engine_devices
                                                                 kor_mixer_model kor_dsp kor_project kor_core
                                                                 kor_platform_base)
# The analyzers' rings and engines, fed from playback and recording through svc::analysis.
kor_arch(kor_analysis_engine analysis/engine    engine    8      kor_engine_playback kor_engine_render kor_engine_devices
                                                                 kor_dsp kor_core)
kor_arch(kor_edit            edit               engine    9      kor_core kor_project kor_dsp kor_engine_mixdown
                                                                 kor_engine_playback kor_engine_render kor_engine_devices)
kor_arch(kor_media           media              engine    9      kor_project kor_engine_mixdown kor_engine_playback
                                                                 kor_engine_devices kor_midi kor_core)
# The plug-in host: VST 2 plug-ins, their cache and tables, run by the render through svc::plugins.
kor_arch(kor_plugins         plugins            engine    9      kor_engine_render kor_engine_devices kor_mixer_model kor_midi
                                                                 kor_project kor_core kor_platform_base kor_platform_lv2)
kor_arch(kor_cd              cd                 engine    10     kor_edit kor_engine_mixdown kor_engine_playback
                                                                 kor_engine_render kor_midi kor_timeunits kor_core
                                                                 kor_media kor_platform_cd kor_platform_base)
kor_arch(kor_record          record             engine    10     kor_edit kor_engine_playback kor_engine_devices
                                                                 kor_project kor_core kor_media)
kor_arch(kor_wiring_engine   app/wiring         engine    11     kor_cd kor_media kor_midi kor_edit kor_engine_mixdown
                                                                 kor_engine_playback kor_engine_render kor_engine_devices
                                                                 kor_effects kor_project kor_core kor_record
                                                                 kor_mixer_model kor_analysis_engine kor_plugins)

kor_arch(kor_platform_ui     platform/ui        window    0      kor_platform_base)
kor_arch(kor_controls        controls           window    1      kor_platform_ui kor_project kor_timeunits kor_core)
# The control-surface panel library libKorControlpanel.so, loaded by korstudio at run time.
kor_arch(kor_controlpanel    controlpanel       window    1      kor_platform_ui kor_platform_midi kor_platform_base)
kor_arch(kor_dsp_ui          ui/dsp             window    2      kor_dsp kor_controls kor_platform_ui)
kor_arch(kor_view            view               window    2      kor_controls kor_edit kor_engine_mixdown
                                                                 kor_engine_playback kor_engine_render kor_engine_devices
                                                                 kor_project kor_core kor_platform_ui)
kor_arch(kor_edit_ui         ui/edit            window    3      kor_view kor_cd kor_edit kor_controls kor_platform_ui
                                                                 kor_dsp_ui)
kor_arch(kor_engine_ui       ui/engine          window    3      kor_view kor_engine_mixdown kor_engine_playback
                                                                 kor_engine_render kor_engine_devices kor_controls
                                                                 kor_platform_ui kor_media)

kor_arch(kor_plugins_ui      ui/plugins         window    4      kor_plugins kor_edit_ui kor_edit kor_view kor_controls
                                                                 kor_engine_playback kor_engine_devices kor_mixer_model
                                                                 kor_project kor_core kor_platform_ui)
kor_arch(kor_media_ui        ui/media           window    4      kor_view kor_media kor_edit kor_edit_ui kor_controls
                                                                 kor_platform_ui kor_platform_net)
kor_arch(kor_cd_ui           ui/cd              window    5      kor_media_ui kor_view kor_edit_ui kor_cd kor_media
                                                                 kor_controls kor_timeunits kor_core kor_platform_cd
                                                                 kor_platform_base kor_platform_ui)
kor_arch(kor_record_ui       ui/record          window    4      kor_record kor_engine_ui kor_media kor_view
                                                                 kor_controls kor_platform_ui)
kor_arch(kor_spectral_ui     ui/spectral        window    4      kor_edit_ui kor_view kor_edit kor_dsp kor_dsp_ui kor_controls
                                                                 kor_engine_playback kor_engine_render kor_engine_devices kor_project kor_core
                                                                 kor_platform_ui)
# The mixer in three stacked parts: the skinned-control kit, the windows, the console.
kor_arch(kor_mixer_skin      mixer/skin         window    4      kor_view kor_controls kor_engine_render kor_project
                                                                 kor_core kor_platform_ui)
kor_arch(kor_mixer_window    mixer/window       window    5      kor_mixer_skin kor_mixer_model kor_record kor_engine_ui
                                                                 kor_view kor_controls kor_engine_playback
                                                                 kor_engine_render kor_engine_devices kor_project kor_core
                                                                 kor_platform_ui)
kor_arch(kor_mixer_console   mixer/console      window    6      kor_mixer_window kor_mixer_skin kor_record kor_view
                                                                 kor_controls kor_engine_playback kor_engine_render
                                                                 kor_engine_devices kor_project kor_core kor_platform_ui)
kor_arch(kor_dialogs         dialogs            window    7      kor_controls kor_edit kor_core kor_platform_ui
                                                                 kor_edit_ui kor_view kor_media_ui kor_engine_ui
                                                                 kor_record kor_mixer_model kor_mixer_console)

# The file manager's windows over the folder tree and links of filemanager/.
kor_arch(kor_filemanager_ui  filemanager/ui     window    8      kor_dialogs kor_view kor_filemanager kor_core kor_platform_ui
                                                                 kor_platform_base)

# The MIDI editor's windows, its context and entry points.
kor_arch(kor_midi_editor     midi/editor        window    8      kor_dialogs kor_view kor_engine_playback kor_midi
                                                                 kor_midikern kor_edit kor_core kor_platform_ui)
# The file manager's windows: so far the link settings dialogs.

# The application in three stacked parts below its top: settings, the document, the frame.
kor_arch(kor_app_settings    app/settings       app       0      kor_controls kor_engine_playback kor_core kor_platform_ui)
kor_arch(kor_app_doc         app/doc            app       1      kor_app_settings kor_dialogs kor_mixer_console
                                                                 kor_engine_ui kor_media_ui kor_edit_ui kor_view
                                                                 kor_controls kor_cd kor_record kor_edit
                                                                 kor_engine_mixdown kor_engine_playback kor_engine_render
                                                                 kor_engine_devices kor_project kor_core kor_platform_ui)
# The analyzer windows and their sets (the engines below them in analysis/engine).
kor_arch(kor_analysis        analysis           app       1      kor_analysis_engine kor_app_settings kor_controls kor_view
                                                                 kor_edit kor_project kor_core kor_platform_ui
                                                                 kor_platform_base)
kor_arch(kor_app_frame       app/frame          app       2      kor_app_doc kor_app_settings kor_workspace_file
                                                                 kor_dialogs kor_engine_ui kor_media_ui kor_edit_ui
                                                                 kor_view kor_controls kor_edit kor_engine_playback
                                                                 kor_engine_render kor_engine_devices kor_project kor_core
                                                                 kor_platform_ui)
kor_arch(kor_app             app                app       3      kor_app_frame kor_app_doc kor_app_settings kor_analysis
                                                                 kor_workspace_file kor_wiring_engine kor_dialogs
                                                                 kor_mixer_console kor_engine_ui kor_record_ui kor_spectral_ui
                                                                 kor_cd_ui
                                                                 kor_media_ui kor_edit_ui kor_view kor_controls
                                                                 kor_engine_playback kor_engine_render kor_engine_devices
                                                                 kor_project kor_core kor_resources kor_platform_ui
                                                                 kor_plugins_ui kor_plugins kor_midi_editor kor_filemanager
                                                                 kor_filemanager_ui)
# The program: built in its library's folder from main.cpp.
kor_arch(korstudio           app                app       4      PROGRAM kor_app)
