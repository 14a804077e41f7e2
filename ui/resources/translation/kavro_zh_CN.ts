<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>Kavro Installer</source>
        <translation>Kavro 安装程序</translation>
    </message>
    <message>
        <source>kavro installer</source>
        <translation>Kavro 安装程序</translation>
    </message>
    <message>
        <source>Aure your sure want to quit setup?</source>
        <translation>确定要退出安装吗？</translation>
    </message>
    <message>
        <source>Kavro.exe already exists in the directory, overwrite?</source>
        <translation>该目录中已存在 Kavro.exe，是否覆盖？</translation>
    </message>
    <message>
        <source>Installation failed</source>
        <translation>安装失败</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>LicensePageWidget</name>
    <message>
        <source>I have read and accept the user license agreement.</source>
        <translation>我已阅读并同意用户许可协议。</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>Please agree to the user agreement</source>
        <translation>请先同意用户协议</translation>
    </message>
</context>
<context>
    <name>SetupSettingPageWidget</name>
    <message>
        <source>Installation directory：</source>
        <translation>安装目录：</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>上一步</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>Please select the Installation directory</source>
        <translation>请选择安装目录</translation>
    </message>
    <message>
        <source>Required space:%1MB Available space:%2MB</source>
        <translation>所需空间：%1MB 可用空间：%2MB</translation>
    </message>
</context>
<context>
    <name>InstallPageWidget</name>
    <message>
        <source>installing</source>
        <translation>安装中</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>上一步</translation>
    </message>
</context>
<context>
    <name>FinishPageWidget</name>
    <message>
        <source>Open Kavro</source>
        <translation>打开 Kavro</translation>
    </message>
    <message>
        <source>Add a shortcut to the Desktop</source>
        <translation>在桌面创建快捷方式</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>完成</translation>
    </message>
</context>
<context>
    <name>StepWidget</name>
    <message>
        <source>Welcome</source>
        <translation>欢迎</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>完成</translation>
    </message>
</context>
</TS>
