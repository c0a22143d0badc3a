# Runs in cpack after each generator has made its package
# (CPACK_POST_BUILD_SCRIPTS), while the package is still in cpack's staging
# folder; the copy cpack then puts in the package folder has the same bytes.
#
# Checks that cpack made only the packages this build names
# (CPACK_SRCMEND_PACKAGES, which cmake/release.cmake gathers) and, for the
# Windows zip, writes into the package folder the Scoop manifest srcmend.json
# and the three winget manifests in winget/ (version, installer, default
# locale), which name the zip by its URL (CPACK_SRCMEND_DOWNLOAD_URL) and its
# hash.

set(package_dir "${CPACK_PACKAGE_DIRECTORY}")

set(made "")
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${file}" NAME)
  if(NOT name IN_LIST CPACK_SRCMEND_PACKAGES)
    message(FATAL_ERROR "cpack made ${name}, which is none of the packages named in "
                        "CPACK_SRCMEND_PACKAGES (${CPACK_SRCMEND_PACKAGES})")
  endif()
  file(SHA256 "${file}" hash)
  set(hash_of_${name} ${hash})
  list(APPEND made "${name}")
endforeach()

if(NOT CPACK_SRCMEND_EXE)
  return()
endif()

# A JSON string, or a single-quoted YAML one (which keeps a backslash as it is
# and a version as text, never a number).
function(json_quote out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
function(yaml_quote out value)
  string(REPLACE "'" "''" value "${value}")
  set(${out} "'${value}'" PARENT_SCOPE)
endfunction()
# Appends a member to the JSON object's text in `fields`, one call a member:
# a list of key-value pairs would be split again at a ';' in a value.
function(json_field key value)
  json_quote(value "${value}")
  if(NOT fields STREQUAL "")
    string(APPEND fields ",\n")
  endif()
  set(fields "${fields}    \"${key}\": ${value}" PARENT_SCOPE)
endfunction()

foreach(name IN LISTS made)
  if(NOT name MATCHES "^(.+)\\.zip$")
    continue()
  endif()
  # cpack puts the files in a folder named as the zip.
  set(folder "${CMAKE_MATCH_1}")
  set(url "${CPACK_SRCMEND_DOWNLOAD_URL}/${name}")
  set(hash "${hash_of_${name}}")
  string(TOUPPER "${hash}" hash_upper)

  set(fields "")
  json_field(version "${CPACK_PACKAGE_VERSION}")
  json_field(description "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
  json_field(homepage "${CPACK_PACKAGE_HOMEPAGE_URL}")
  json_field(license "${CPACK_SRCMEND_LICENSE}")
  json_field(url "${url}")
  json_field(hash "${hash}")
  json_field(extract_dir "${folder}")
  json_field(bin "${CPACK_SRCMEND_EXE}")
  file(WRITE "${package_dir}/srcmend.json" "{\n${fields}\n}\n")

  # winget: one package, srcmend.srcmend, in the schema of manifest 1.6.0.
  set(id srcmend.srcmend)
  set(schema "https://aka.ms/winget-manifest")
  set(manifest_version 1.6.0)
  foreach(var IN ITEMS CPACK_PACKAGE_VERSION CPACK_PACKAGE_VENDOR CPACK_PACKAGE_NAME
                       CPACK_PACKAGE_HOMEPAGE_URL CPACK_SRCMEND_LICENSE
                       CPACK_PACKAGE_DESCRIPTION_SUMMARY url hash_upper)
    yaml_quote(y_${var} "${${var}}")
  endforeach()
  yaml_quote(y_nested "${folder}\\${CPACK_SRCMEND_EXE}")
  string(REGEX REPLACE "\\.exe$" "" alias "${CPACK_SRCMEND_EXE}")
  set(head "PackageIdentifier: ${id}\nPackageVersion: ${y_CPACK_PACKAGE_VERSION}\n")
  set(tail "ManifestVersion: ${manifest_version}\n")
  file(REMOVE_RECURSE "${package_dir}/winget")
  file(WRITE "${package_dir}/winget/${id}.yaml"
"# yaml-language-server: $schema=${schema}.version.${manifest_version}.schema.json
${head}DefaultLocale: en-US
ManifestType: version
${tail}")
  file(WRITE "${package_dir}/winget/${id}.installer.yaml"
"# yaml-language-server: $schema=${schema}.installer.${manifest_version}.schema.json
${head}InstallerType: zip
NestedInstallerType: portable
NestedInstallerFiles:
  - RelativeFilePath: ${y_nested}
    PortableCommandAlias: ${alias}
Commands:
  - ${alias}
Installers:
  - Architecture: x64
    InstallerUrl: ${y_url}
    InstallerSha256: ${y_hash_upper}
ManifestType: installer
${tail}")
  file(WRITE "${package_dir}/winget/${id}.locale.en-US.yaml"
"# yaml-language-server: $schema=${schema}.defaultLocale.${manifest_version}.schema.json
${head}PackageLocale: en-US
Publisher: ${y_CPACK_PACKAGE_VENDOR}
PackageName: ${y_CPACK_PACKAGE_NAME}
PackageUrl: ${y_CPACK_PACKAGE_HOMEPAGE_URL}
License: ${y_CPACK_SRCMEND_LICENSE}
ShortDescription: ${y_CPACK_PACKAGE_DESCRIPTION_SUMMARY}
Moniker: ${alias}
ManifestType: defaultLocale
${tail}")
endforeach()
