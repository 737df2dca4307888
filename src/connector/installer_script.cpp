/*
 * Produces the PowerShell text that connector_installer_command hands to the child in an
 * environment variable. Settings reach the script by two routes: the Python host and the two
 * Python digests are pasted into the text here, while the wanted version and the bootstrap URL and
 * digest are read from variables set beside it. The remaining variables are not read by the script
 * but stay in the environment its children inherit. The template is constant; each call fills in
 * its own copy, so no state is shared between calls.
 */
#include "connector/installer.hpp"

#include <string_view>
#include <utility>

namespace norvel {
namespace {

// The installer, run by powershell.exe. It finds or installs Python 3, repairs a current
// connector or runs the release's bootstrap installer (checked against its digest first), pins the
// connector's shim to the embedded interpreter it installed, moves a console log-on task to the
// hidden launcher, and starts the daemon. Every download and every awaited child has a time limit.
//
// Placeholders, filled from the release settings (each value checked to hold only host or hex
// characters, so nothing can change the script's meaning): @PYTHON_HOST@, @PYTHON_AMD64_SHA256@,
// @PYTHON_ARM64_SHA256@.
//
// It travels in one environment variable, so it stays well below 32767 characters.
constexpr std::string_view installer_script_template = R"ps1($ErrorActionPreference = "Stop"
$ProgressPreference = "SilentlyContinue"
[Net.ServicePointManager]::SecurityProtocol = [Net.ServicePointManager]::SecurityProtocol -bor [Net.SecurityProtocolType]::Tls12

$HomeDir = $HOME
$InstallDir = $env:NORVEL_CONNECTORS_DIR
if ([string]::IsNullOrWhiteSpace($InstallDir)) { $InstallDir = Join-Path $HomeDir ".norvel\connectors" }
$WantedVersion = $env:NORVEL_CONNECTORS_VERSION
$BootstrapUrl = $env:NORVEL_CONNECTOR_BOOTSTRAP_URL
$BootstrapSha256 = $env:NORVEL_CONNECTOR_BOOTSTRAP_SHA256
$EmbeddedPythonVersion = "3.13.16"
$EmbeddedPythonSha256 = @{ amd64 = "@PYTHON_AMD64_SHA256@"; arm64 = "@PYTHON_ARM64_SHA256@" }
$PythonDownloadHost = "@PYTHON_HOST@"
$ShimPath = Join-Path $HomeDir ".local\bin\norvel.cmd"
$HealthUrl = "http://127.0.0.1:8765/healthz"
$DownloadTimeoutSec = 120
$ChildTimeoutSec = 900
$ProbeTimeoutSec = 60
$script:EmbeddedPython = $null

function New-HexId { [guid]::NewGuid().ToString("N") }

function Get-FileSha256Hex([string]$Path) {
  (Get-FileHash -LiteralPath $Path -Algorithm SHA256).Hash.ToLowerInvariant()
}

function Save-Download([string]$Url, [string]$Path) {
  Invoke-WebRequest -Uri $Url -OutFile $Path -UseBasicParsing -TimeoutSec $DownloadTimeoutSec
}

# One argument as the C runtime's command-line parser reads it back.
function ConvertTo-ArgumentText([string]$Text) {
  if ($Text.Length -gt 0 -and $Text -notmatch '[\s"]') { return $Text }
  $Builder = New-Object System.Text.StringBuilder
  [void]$Builder.Append('"')
  $Backslashes = 0
  foreach ($Char in $Text.ToCharArray()) {
    if ($Char -eq [char]'\') { $Backslashes++; continue }
    if ($Char -eq [char]'"') { [void]$Builder.Append([char]'\', 2 * $Backslashes + 1) }
    elseif ($Backslashes -gt 0) { [void]$Builder.Append([char]'\', $Backslashes) }
    [void]$Builder.Append($Char)
    $Backslashes = 0
  }
  if ($Backslashes -gt 0) { [void]$Builder.Append([char]'\', 2 * $Backslashes) }
  [void]$Builder.Append('"')
  $Builder.ToString()
}

function New-ChildStartInfo([string]$FilePath, [string[]]$Arguments) {
  $Info = New-Object System.Diagnostics.ProcessStartInfo
  $Info.FileName = $FilePath
  $Info.Arguments = (@($Arguments) | ForEach-Object { ConvertTo-ArgumentText $_ }) -join " "
  $Info.UseShellExecute = $false
  $Info
}

function Stop-ChildTree($Process) {
  try { & taskkill.exe /PID $Process.Id /T /F 2>&1 | Out-Null } catch {}
  try { $Process.Kill() } catch {}
}

# Runs a child that writes to our own output, waits at most $TimeoutSec and returns its exit code.
function Invoke-Child([string]$FilePath, [string[]]$Arguments, [int]$TimeoutSec) {
  $Process = [System.Diagnostics.Process]::Start((New-ChildStartInfo $FilePath $Arguments))
  if (-not $Process.WaitForExit($TimeoutSec * 1000)) {
    Stop-ChildTree $Process
    throw "$FilePath did not finish within $TimeoutSec seconds."
  }
  $Process.ExitCode
}

# Runs a child with its output captured (standard error discarded), waits at most $TimeoutSec.
function Invoke-Captured([string]$FilePath, [string[]]$Arguments, [int]$TimeoutSec) {
  $Info = New-ChildStartInfo $FilePath $Arguments
  $Info.RedirectStandardOutput = $true
  $Info.RedirectStandardError = $true
  $Process = [System.Diagnostics.Process]::Start($Info)
  $Output = $Process.StandardOutput.ReadToEndAsync()
  [void]$Process.StandardError.ReadToEndAsync()
  if (-not $Process.WaitForExit($TimeoutSec * 1000)) {
    Stop-ChildTree $Process
    throw "$FilePath did not finish within $TimeoutSec seconds."
  }
  $Text = ""
  if ($Output.Wait(5000)) { $Text = $Output.Result }
  [pscustomobject]@{ ExitCode = $Process.ExitCode; Output = $Text }
}

function Resolve-Python {
  foreach ($Name in @("python", "py")) {
    $Command = Get-Command -Name $Name -CommandType Application -ErrorAction SilentlyContinue | Select-Object -First 1
    if ($null -eq $Command) { continue }
    $Prefix = @($Command.Source)
    if ($Name -eq "py") { $Prefix += "-3" }
    try {
      $Probe = Invoke-Captured $Prefix[0] (@($Prefix | Select-Object -Skip 1) + @("-c", "import sys; print(sys.version_info[0])")) $ProbeTimeoutSec
      if ($Probe.ExitCode -eq 0 -and $Probe.Output.Trim() -eq "3") { return ,$Prefix }
    } catch {}
  }
  return ,(Install-EmbeddedPython)
}

function Test-EmbeddedPython([string]$Interpreter) {
  try {
    if (-not (Test-Path -LiteralPath $Interpreter -PathType Leaf)) { return $false }
    $Probe = Invoke-Captured $Interpreter @("-c", "import sys, sqlite3, ctypes, multiprocessing, ssl; print('.'.join(map(str, sys.version_info[:3])))") $ProbeTimeoutSec
    return ($Probe.ExitCode -eq 0 -and $Probe.Output.Trim() -eq $EmbeddedPythonVersion)
  } catch { return $false }
}

function Install-EmbeddedPython {
  $Staging = $null
  try {
    $Architecture = $env:PROCESSOR_ARCHITEW6432
    if ([string]::IsNullOrEmpty($Architecture)) { $Architecture = $env:PROCESSOR_ARCHITECTURE }
    $Architecture = "$Architecture".ToUpperInvariant()
    if ($Architecture -eq "ARM64") { $Arch = "arm64" }
    elseif ($Architecture -eq "AMD64") { $Arch = "amd64" }
    else { throw "Unsupported Windows architecture." }
    $Root = Join-Path $HomeDir ".norvel\python"
    $Destination = Join-Path $Root $EmbeddedPythonVersion
    $Interpreter = Join-Path $Destination "python.exe"
    if (-not (Test-EmbeddedPython $Interpreter)) {
      New-Item -ItemType Directory -Force -Path $Root | Out-Null
      $Staging = Join-Path $Root (".install-" + (New-HexId))
      New-Item -ItemType Directory -Path $Staging | Out-Null
      $Archive = Join-Path $Staging "python.zip"
      Save-Download ("https://" + $PythonDownloadHost + "/ftp/python/" + $EmbeddedPythonVersion + "/python-" + $EmbeddedPythonVersion + "-embed-" + $Arch + ".zip") $Archive
      if ((Get-FileSha256Hex $Archive) -cne $EmbeddedPythonSha256[$Arch]) { throw "Embedded Python checksum mismatch." }
      $Extracted = Join-Path $Staging "extracted"
      Expand-Archive -LiteralPath $Archive -DestinationPath $Extracted
      if (-not (Test-EmbeddedPython (Join-Path $Extracted "python.exe"))) { throw "Embedded Python standard-library probe failed." }
      if (Test-Path -LiteralPath $Destination) {
        Move-Item -LiteralPath $Destination -Destination ($Destination + ".backup-" + (New-HexId))
      }
      Move-Item -LiteralPath $Extracted -Destination $Destination
    }
    $script:EmbeddedPython = $Interpreter
    $env:NORVEL_PYTHON = $Interpreter
    $env:PATH = $Destination + ";" + $env:PATH
    return ,@($Interpreter)
  } catch {
    throw ("EMBEDDED_PYTHON_FAILED: " + $_.Exception.Message)
  } finally {
    if ($Staging -and (Test-Path -LiteralPath $Staging)) { Remove-Item -LiteralPath $Staging -Recurse -Force -ErrorAction SilentlyContinue }
  }
}

function Get-ConnectorVersion([string]$Folder) {
  $Launcher = Join-Path $Folder "bin\norvel"
  if (-not (Test-Path -LiteralPath $Launcher -PathType Leaf)) { return "0" }
  $Text = [System.IO.File]::ReadAllText($Launcher)
  $Match = [regex]::Match($Text, 'NORVEL_CONNECTOR_VERSION[''"]\s*,\s*[''"]([^''"]+)[''"]')
  if ($Match.Success) { return $Match.Groups[1].Value }
  "0"
}

# Compares two whole numbers given as digit strings of any length.
function Compare-Digits([string]$Left, [string]$Right) {
  $Left = $Left.TrimStart("0"); $Right = $Right.TrimStart("0")
  if ($Left.Length -ne $Right.Length) { return [Math]::Sign($Left.Length - $Right.Length) }
  [Math]::Sign([string]::CompareOrdinal($Left, $Right))
}

function Compare-ConnectorVersion([string]$Left, [string]$Right) {
  $LeftParts = $Left.Split("."); $RightParts = $Right.Split(".")
  $Count = [Math]::Max($LeftParts.Count, $RightParts.Count)
  for ($i = 0; $i -lt $Count; $i++) {
    $A = ""; $B = ""
    if ($i -lt $LeftParts.Count) { $A = [regex]::Match($LeftParts[$i], '^[0-9]*').Value }
    if ($i -lt $RightParts.Count) { $B = [regex]::Match($RightParts[$i], '^[0-9]*').Value }
    $Order = Compare-Digits $A $B
    if ($Order -ne 0) { return $Order }
  }
  0
}

function Invoke-Python([string[]]$Prefix, [string[]]$Arguments) {
  $Code = Invoke-Child $Prefix[0] (@($Prefix | Select-Object -Skip 1) + @($Arguments)) $ChildTimeoutSec
  if ($Code -ne 0) { throw "Nor Vel connector installer failed with exit code $Code" }
}

function Pin-EmbeddedPythonLauncher {
  if (-not $script:EmbeddedPython) { return }
  $Text = [System.IO.File]::ReadAllText($ShimPath)
  $Reference = '"%USERPROFILE%\.norvel\python\' + $EmbeddedPythonVersion + '\python.exe"'
  $Ref = [regex]::Escape($Reference)
  $Pinned = '(?m)^if exist ' + $Ref + ' \(\r?\n  ' + $Ref + ' "[^"\r\n]*" %\*\r?\n  goto :eof\r?\n\)\r?$'
  if ([regex]::IsMatch($Text, $Pinned)) { return }
  $Generated = '(?m)^where py >nul 2>nul\r?\nif %ERRORLEVEL% EQU 0 \(\r?\n  py -3 ("[^"\r\n]*" %\*)\r?\n\) else \(\r?\n  python ("[^"\r\n]*" %\*)\r?\n\)'
  $Match = [regex]::Match($Text, $Generated)
  if (-not $Match.Success -or $Match.Groups[1].Value -cne $Match.Groups[2].Value) {
    throw "Connector launcher format changed; cannot pin embedded Python."
  }
  Copy-Item -LiteralPath $ShimPath -Destination ($ShimPath + ".backup-" + (New-HexId))
  $Updated = $Text.Substring(0, $Match.Index) + $Reference + " " + $Match.Groups[1].Value + $Text.Substring($Match.Index + $Match.Length)
  [System.IO.File]::WriteAllText($ShimPath, $Updated, (New-Object System.Text.UTF8Encoding($false)))
}

function Test-WindowsScriptHost {
  $SystemRoot = $env:SystemRoot
  if ([string]::IsNullOrEmpty($SystemRoot)) { $SystemRoot = $env:WINDIR }
  if ([string]::IsNullOrEmpty($SystemRoot)) { $SystemRoot = "C:\Windows" }
  $HasHost = (Test-Path -LiteralPath (Join-Path $SystemRoot "System32\wscript.exe") -PathType Leaf) -or
    ($null -ne (Get-Command -Name "wscript.exe" -CommandType Application -ErrorAction SilentlyContinue))
  if (-not $HasHost) { return $false }
  foreach ($Hive in @("HKLM:", "HKCU:")) {
    $Key = Join-Path $Hive "Software\Microsoft\Windows Script Host\Settings"
    if (-not (Test-Path -LiteralPath $Key)) { continue }
    $Value = (Get-ItemProperty -LiteralPath $Key -ErrorAction SilentlyContinue).Enabled
    if ($null -ne $Value -and "$Value".Trim() -eq "0") { return $false }
  }
  $true
}

function Repair-WindowsDaemonTask {
  try {
    if (-not (Test-WindowsScriptHost)) { return }
    $Query = Invoke-Captured "schtasks.exe" @("/Query", "/TN", "NorvelD", "/XML") $ProbeTimeoutSec
    if ($Query.ExitCode -ne 0 -or [string]::IsNullOrEmpty($Query.Output)) { return }
    $Xml = ($Query.Output -split "\r?\n") -join "`n"
    if ($Xml -notmatch '(?i)<Command>\s*cmd(\.exe)?\s*</Command>' -or -not $Xml.ToLowerInvariant().Contains("norvel")) { return }
    $Shim = $ShimPath
    # The task definition is outside input: a path that could leave its quotes in the launcher or
    # in a command line is not taken.
    $Found = [regex]::Match($Xml, '"{1,2}([^"<>]*norvel[^"<>]*)"{1,2}\s+daemon', "IgnoreCase")
    if ($Found.Success -and $Found.Groups[1].Value -notmatch '[\x00-\x1f\x7f&|^%!]') { $Shim = $Found.Groups[1].Value }
    $LauncherDir = Join-Path $HomeDir ".norvel"
    New-Item -ItemType Directory -Force -Path $LauncherDir | Out-Null
    $Launcher = Join-Path $LauncherDir "NorvelD.vbs"
    $Content = 'Set shell = CreateObject("WScript.Shell")' + "`r`n" + 'WScript.Quit shell.Run("""' + $Shim + '"" daemon", 0, True)' + "`r`n"
    [System.IO.File]::WriteAllText($Launcher, $Content, (New-Object System.Text.UnicodeEncoding($false, $true)))
    $Code = Invoke-Child "schtasks.exe" @("/Create", "/TN", "NorvelD", "/SC", "ONLOGON", "/TR", ('wscript.exe //B //NoLogo "' + $Launcher + '"'), "/F") $ProbeTimeoutSec
    if ($Code -eq 0) {
      try {
        $Settings = New-ScheduledTaskSettingsSet -RestartCount 3 -RestartInterval (New-TimeSpan -Minutes 1) -ExecutionTimeLimit ([TimeSpan]::Zero) -MultipleInstances IgnoreNew
        Set-ScheduledTask -TaskName 'NorvelD' -Settings $Settings | Out-Null
      } catch {
        Write-Output "[norvel] Logon task was registered; restart policy configuration was unavailable."
      }
    }
  } catch {
    Write-Output ("[norvel] Logon task repair skipped: " + $_)
  }
}

function Wait-ConnectorHealth([int]$Attempts) {
  for ($i = 0; $i -lt $Attempts; $i++) {
    try {
      $Response = Invoke-WebRequest -Uri $HealthUrl -UseBasicParsing -TimeoutSec 2
      if ($Response.StatusCode -eq 200) { return $true }
    } catch {}
    Start-Sleep -Seconds 1
  }
  $false
}

function Start-ConnectorDaemon {
  if (Wait-ConnectorHealth 10) {
    Write-Output "[norvel] Connector daemon is answering."
    return
  }
  $Run = Invoke-Captured "schtasks.exe" @("/Run", "/TN", "NorvelD") $ProbeTimeoutSec
  if ($Run.ExitCode -eq 0) {
    Write-Output "[norvel] Starting the connector daemon through the NorvelD logon task."
  } elseif (Test-Path -LiteralPath $ShimPath -PathType Leaf) {
    Write-Output "[norvel] Starting the connector daemon through norvel.cmd."
    Start-Process -FilePath "cmd.exe" -ArgumentList @("/D", "/S", "/C", ('""' + $ShimPath + '" daemon"')) -WindowStyle Hidden | Out-Null
  }
  if (Wait-ConnectorHealth 30) {
    Write-Output "[norvel] Connector daemon started."
  } else {
    Write-Output "[norvel] Connector daemon did not answer /healthz within 30 seconds."
  }
}

$PythonPrefix = Resolve-Python
$InstalledVersion = Get-ConnectorVersion $InstallDir
if ($InstalledVersion -ne "0" -and (Compare-ConnectorVersion $InstalledVersion $WantedVersion) -ge 0) {
  Write-Output ("[norvel] Connector " + $InstalledVersion + " is current; repairing its installation.")
  Invoke-Python $PythonPrefix @((Join-Path $InstallDir "scripts\install.py"), "--repo-dir", $InstallDir, "install")
  Pin-EmbeddedPythonLauncher
  Repair-WindowsDaemonTask
  Start-ConnectorDaemon
} else {
  $BootstrapDir = Join-Path ([System.IO.Path]::GetTempPath()) ("norvel-bootstrap." + (New-HexId))
  try {
    New-Item -ItemType Directory -Path $BootstrapDir | Out-Null
    $Bootstrap = Join-Path $BootstrapDir "install.ps1"
    Save-Download $BootstrapUrl $Bootstrap
    if ((Get-FileSha256Hex $Bootstrap) -cne $BootstrapSha256) {
      throw "Connector bootstrap checksum mismatch. Existing connector was not touched."
    }
    $Code = Invoke-Child "powershell.exe" @("-NoProfile", "-ExecutionPolicy", "Bypass", "-File", $Bootstrap) $ChildTimeoutSec
    if ($Code -ne 0) { throw "Connector bootstrap failed with exit code $Code" }
    Pin-EmbeddedPythonLauncher
    Repair-WindowsDaemonTask
    Start-ConnectorDaemon
  } finally {
    Remove-Item -LiteralPath $BootstrapDir -Recurse -Force -ErrorAction SilentlyContinue
  }
}
)ps1";

// Edits the text in place and replaces each occurrence, not just the first. The placeholder must
// not be empty, because an empty one is found at every position and the loop would not end. A
// placeholder that does not occur leaves the text as it was and reports nothing, so a name
// misspelt in the template or in a call shows up only when the script runs.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    // The search resumes behind the inserted value, so inserted text is not scanned again. With
    // the 13-character host placeholder found at position 100 and a 20-character value, the next
    // search starts at 120. With an empty value it starts at 100 again, which still makes progress
    // because the placeholder there has been removed.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// Only characters that cannot end a PowerShell string or start an expression in one.
std::string checked_value(std::string_view value) {
    // One unsuitable character rejects the whole value instead of being dropped from it. A host
    // with a character cut out would be a different host, and a shortened digest would be no
    // digest at all. Bytes outside ASCII fall in none of the ranges below, so an internationalised
    // host name has to be given in its ASCII form.
    for (char c : value) {
        // Letters, digits, dots and hyphens cover host names and hex digests, and the colon allows
        // a port after the host. Quotes, the dollar sign, the backtick and parentheses are left
        // out because the values land between double quotes in the script, where PowerShell
        // expands variables and subexpressions. The at sign is left out as well, so a value cannot
        // contain a placeholder and the order of the three replacements does not matter.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == ':';
        // A value such as host/path fails at the slash and comes back empty. The caller is not
        // told; the script then carries an empty string in that place. For a digest this means the
        // checksum comparison cannot succeed, since a computed SHA-256 is not empty, so the
        // downloaded Python is refused rather than used unchecked.
        if (!plain) return {};
    }
    return std::string(value);
}

}  // namespace

std::string connector_installer_script(const ConnectorReleaseSettings& release) {
    // A copy is needed because the replacements edit in place. The result must stay under
    // max_environment_value; a 64-character digest in place of its 21-character placeholder adds
    // 43 characters, so the two digests add 86. The embedded Python version is written out in the
    // template and again in embedded_python_version, and both digests belong to it, so these
    // change together. The pinning step matches the exact text of the generated shim and throws on
    // any other form, so its patterns must follow a change in what the connector writes there.
    std::string script(installer_script_template);
    // The script puts the https scheme before this value and the archive path after it, so the
    // setting is a bare host, with a port if needed. It is used only when neither python nor py -3
    // answers as Python 3 and no working embedded copy of the wanted version is in place.
    // release_digests_configured does not look at the host, so an empty one shows up as a failed
    // download in the child.
    replace_all(script, "@PYTHON_HOST@", checked_value(release.python_download_host));
    // Digests must be in lower case: the script lowers the hash it computes and compares with
    // regard to case, so the same digest in capitals is refused. The archive is checked before it
    // is unpacked, then the unpacked interpreter is probed in a staging folder, and only then does
    // it take the final place. An earlier folder there is renamed to a backup first, and the
    // staging folder is removed on success and on failure.
    replace_all(script, "@PYTHON_AMD64_SHA256@", checked_value(release.python_amd64_sha256));
    // A run uses just one of the two digests, but both are filled in because the architecture is
    // known only inside the child. The script prefers PROCESSOR_ARCHITEW6432, which is set in a
    // 32-bit process on 64-bit Windows and names the real machine, and falls back to
    // PROCESSOR_ARCHITECTURE. Anything other than ARM64 or AMD64 ends in an error before a
    // download is tried.
    replace_all(script, "@PYTHON_ARM64_SHA256@", checked_value(release.python_arm64_sha256));
    // The text is parsed as one script block by the child, so a syntax error in the template
    // appears only when an installation runs. An exit code of zero does not promise a serving
    // daemon: a failed task repair and a daemon that does not answer its health address are only
    // written to the output. A thrown error, such as a checksum mismatch or a failed bootstrap,
    // ends the script and reaches installer_status as a failed child.
    return script;
}

}  // namespace norvel
