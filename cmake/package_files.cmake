# Runs in cpack after each generator has made its package
# (CPACK_POST_BUILD_SCRIPTS), while the package is still in cpack's staging
# folder; the copy cpack then puts in the package folder has the same bytes.
#
# Writes into the package folder:
# - SHA256SUMS, as `sha256sum -c` reads it: a line per package this build
#   makes (CPACK_SRCMEND_PACKAGES), the lines of the packages made by an
#   earlier generator or run kept while their files are there;
# - for the Windows zip, the Scoop manifest srcmend.json and the three winget
#   manifests in winget/ (version, installer, default locale), which name the
#   zip by its URL (CPACK_SRCMEND_DOWNLOAD_URL) and its hash.

set(package_dir "${CPACK_PACKAGE_DIRECTORY}")
set(sums_file "${package_dir}/SHA256SUMS")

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

set(lines "")
if(EXISTS "${sums_file}")
  file(STRINGS "${sums_file}" old_lines)
  foreach(line IN LISTS old_lines)
    if(line MATCHES "^([0-9a-f]+)  (.+)$" AND CMAKE_MATCH_2 IN_LIST CPACK_SRCMEND_PACKAGES
       AND NOT CMAKE_MATCH_2 IN_LIST made AND EXISTS "${package_dir}/${CMAKE_MATCH_2}")
      list(APPEND lines "${line}")
    endif()
  endforeach()
endif()
foreach(name IN LISTS made)
  list(APPEND lines "${hash_of_${name}}  ${name}")
endforeach()
list(SORT lines COMPARE STRING)
list(JOIN lines "\n" text)
file(WRITE "${sums_file}" "${text}\n")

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
  foreach(key_value
      "version;${CPACK_PACKAGE_VERSION}"
      "description;${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
      "homepage;${CPACK_PACKAGE_HOMEPAGE_URL}"
      "license;${CPACK_SRCMEND_LICENSE}"
      "url;${url}"
      "hash;${hash}"
      "extract_dir;${folder}"
      "bin;${CPACK_SRCMEND_EXE}")
    list(GET key_value 0 key)
    list(GET key_value 1 value)
    json_quote(value "${value}")
    list(APPEND fields "    \"${key}\": ${value}")
  endforeach()
  list(JOIN fields ",\n" fields)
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
