# The install-time build of the addon, run by node-gyp (through node-gyp-build) where no prebuilt
# binary loads. It compiles the sources of cmake/sources.json with the defines, warnings and link
# options of cmake/flags.json, as the CMake build in CMakeLists.txt (the development build) does;
# what is left here is how node-gyp's own defaults (common.gypi) are undone. The instruction-set
# specific code selects its targets with function-level attributes, so every file takes the same
# flags.
{
  "targets": [
    {
      # build/Release/consensus_shuffle.node, where node-gyp-build looks.
      "target_name": "consensus_shuffle",
      # The computation and the binding layer, from the one list of sources that CMakeLists.txt
      # reads too. No Node-API type reaches the computation's files.
      "sources": ["<!@(node cmake/sources.js native)"],
      "include_dirs": ["src"],
      # The Node-API version, and the package version for the type tag of the module's wrapped
      # objects.
      "defines": ["<!@(node cmake/sources.js flags defines)"],
      "configurations": {
        "Release": {
          "defines": ["NDEBUG"]
        }
      },
      "conditions": [
        ["OS!='win' and OS!='mac'", {
          # node's common.gypi asks for gnu++17 without exceptions or RTTI, keeps frame pointers
          # and silences unused parameters; the CMake build uses standard C++20 with exceptions
          # and RTTI, and the full warning set.
          "cflags!": ["-fno-exceptions", "-fno-omit-frame-pointer", "-Wno-unused-parameter"],
          "cflags_cc!": ["-fno-exceptions", "-fno-rtti", "-std=gnu++17", "-std=gnu++20"],
          "cflags_cc": [
            "-std=c++20",
            "-fvisibility=hidden",
            "-fvisibility-inlines-hidden",
            "<!@(node cmake/sources.js flags warnings.gnu)"
          ]
        }],
        ["OS=='linux'", {
          # Export napi_register_module_v1 alone; Node-API symbols stay undefined and come from
          # the host process.
          "ldflags": [
            "<!@(node cmake/sources.js flags link.linux_module)",
            "<!@(node cmake/sources.js flags link.linux)"
          ]
        }],
        ["OS=='mac'", {
          # node-gyp links with -undefined dynamic_lookup: Node-API symbols are looked up in the
          # host process when the module is loaded.
          "xcode_settings": {
            "CLANG_CXX_LANGUAGE_STANDARD": "c++20",
            "CLANG_CXX_LIBRARY": "libc++",
            "MACOSX_DEPLOYMENT_TARGET": "11.0",
            "GCC_OPTIMIZATION_LEVEL": "3",
            "GCC_ENABLE_CPP_EXCEPTIONS": "YES",
            "GCC_ENABLE_CPP_RTTI": "YES",
            "GCC_SYMBOLS_PRIVATE_EXTERN": "YES",
            "GCC_INLINES_ARE_PRIVATE_EXTERN": "YES",
            "OTHER_CFLAGS!": ["-fno-strict-aliasing"],
            "WARNING_CFLAGS!": ["-Wno-unused-parameter"],
            "WARNING_CFLAGS": ["<!@(node cmake/sources.js flags warnings.gnu)"],
            "OTHER_LDFLAGS": ["<!@(node cmake/sources.js flags link.mac)"]
          }
        }],
        ["OS=='win'", {
          # The .def file names the one export. node-gyp links node.lib and its delay-load hook,
          # so the module binds to whichever executable loaded it.
          # common.gypi turns the standard library's exceptions and, in Release, RTTI off;
          # the CMake build keeps MSVC's defaults (/EHsc /GR).
          "sources": ["cmake/platform/consensus_shuffle.def"],
          "defines!": ["_HAS_EXCEPTIONS=0"],
          "configurations": {
            "Release": {
              "msvs_settings": {
                "VCCLCompilerTool": {
                  "RuntimeTypeInfo": "true"
                }
              }
            }
          },
          "msvs_settings": {
            "VCCLCompilerTool": {
              "AdditionalOptions!": ["-std:c++17", "/std:c++17", "-std:c++20"],
              "AdditionalOptions": [
                "/std:c++20",
                "<!@(node cmake/sources.js flags msvc_conformance)"
              ],
              "ExceptionHandling": 1,
              "RuntimeTypeInfo": "true",
              "WarningLevel": 4
            }
          }
        }]
      ]
    }
  ]
}
