<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>zelvo::ClientWindow</name>
    <message>
        <location filename="../client/ClientWindow.cpp" line="93"/>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="117"/>
        <source>浏览</source>
        <translation>…</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="109"/>
        <source>保存目录</source>
        <translation>Save folder</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="96"/>
        <source>ip地址<byte value="xd"/>
</source>
        <translation>IP address<byte value="xd"/>
</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="102"/>
        <source>将文件拖进来吧</source>
        <translation>Drop files here</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="120"/>
        <source>查看进度和列表</source>
        <translation>Show progress</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="122"/>
        <source>收起进度和列表</source>
        <translation>Hide progress</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="124"/>
        <source> 关于</source>
        <translation> About</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="34"/>
        <source>未连上服务器</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="35"/>
        <source>已连上服务器</source>
        <translation>Connected</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="178"/>
        <source>无连接</source>
        <translation>No connection</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="178"/>
        <source>请等待文件接收完毕再操作</source>
        <translation>Please wait until the file has been received</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="127"/>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="321"/>
        <source>修改保存目录</source>
        <translation>Change save folder</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="32"/>
        <source>服务器地址</source>
        <translation>Server address</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="40"/>
        <source>请输入服务器地址</source>
        <translation>Enter the server address</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="41"/>
        <source>连接已断开，未收完的文件已丢弃：</source>
        <translation>Connection lost, partial file discarded: </translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="229"/>
        <source>Zelvo传输客户端IP:</source>
        <translation>Zelvo client IP: </translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="233"/>
        <source>Zelvo传输客户端:</source>
        <translation>Zelvo Transfer Client</translation>
    </message>
</context>
<context>
    <name>zelvo::ServerWindow</name>
    <message>
        <location filename="../server/ServerWindow.cpp" line="110"/>
        <source>将文件拖进来吧</source>
        <translation>Drop files here</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="114"/>
        <source>保存目录</source>
        <translation>Save folder</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="122"/>
        <source>浏览</source>
        <translation>…</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="125"/>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="127"/>
        <source>打开进度列表</source>
        <translation>Show progress</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="129"/>
        <source>关闭进度列表</source>
        <translation>Hide progress</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="132"/>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="228"/>
        <source>已连接 [IP：%1端口：%2]</source>
        <translation>Connected to %1, port %2</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="239"/>
        <location filename="../server/ServerWindow.cpp" line="326"/>
        <source>无连接</source>
        <translation>No connection</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="186"/>
        <source>未连接客户端</source>
        <translation>No client connected</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="41"/>
        <source>连接已断开，未收完的文件已丢弃：</source>
        <translation>Connection lost, partial file discarded: </translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="102"/>
        <source>透明标签</source>
        <translation>Label</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="338"/>
        <source>修改保存目录</source>
        <translation>Change save folder</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="186"/>
        <source>请等待文件接收完毕再操作</source>
        <translation>Please wait until the file has been received</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="233"/>
        <source>端口%1被占用，无法等待连接</source>
        <translation>Port %1 in use; not listening</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="265"/>
        <source>Zelvo服务端IP:</source>
        <translation>Zelvo server IP: </translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="269"/>
        <source>Zelvo传输服务端</source>
        <translation>Zelvo Transfer Server</translation>
    </message>
</context>
<context>
    <name>zelvo::ui::DesktopNotifier</name>
    <message>
        <location filename="../ui/DesktopNotifier.cpp" line="112"/>
        <source>文件已收到</source>
        <translation>Files received</translation>
    </message>
    <message>
        <location filename="../ui/DesktopNotifier.cpp" line="112"/>
        <source>打开保存目录</source>
        <translation>Open save folder</translation>
    </message>
    <message>
        <location filename="../ui/DesktopNotifier.cpp" line="96"/>
        <source>传输出错</source>
        <translation>Transfer failed</translation>
    </message>
    <message numerus="yes">
        <location filename="../ui/DesktopNotifier.cpp" line="110"/>
        <source>%n 个文件</source>
        <comment>notification body: how many files arrived</comment>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>zelvo::ui::Platform</name>
    <message>
        <location filename="../ui/Platform.cpp" line="107"/>
        <source>信息：</source>
        <translation>Information:</translation>
    </message>
</context>
<context>
    <name>zelvo::ui::SendActions</name>
    <message>
        <location filename="../ui/SendActions.cpp" line="64"/>
        <source>发送文件…</source>
        <translation>Send Files…</translation>
    </message>
    <message>
        <location filename="../ui/SendActions.cpp" line="66"/>
        <source>发送文件夹…</source>
        <translation>Send Folder…</translation>
    </message>
    <message>
        <location filename="../ui/SendActions.cpp" line="67"/>
        <source>粘贴发送</source>
        <translation>Paste and Send</translation>
    </message>
    <message>
        <location filename="../ui/SendActions.cpp" line="69"/>
        <source>打开保存目录</source>
        <translation>Open Save Folder</translation>
    </message>
    <message>
        <location filename="../ui/SendActions.cpp" line="112"/>
        <source>选择要发送的文件</source>
        <translation>Choose files to send</translation>
    </message>
    <message>
        <location filename="../ui/SendActions.cpp" line="122"/>
        <source>选择要发送的文件夹</source>
        <translation>Choose a folder to send</translation>
    </message>
    <message>
        <location filename="../ui/SendActions.cpp" line="136"/>
        <source>保存目录不存在：%1</source>
        <translation>The save folder does not exist: %1</translation>
    </message>
    <message>
        <location filename="../ui/SendActions.cpp" line="140"/>
        <source>无法打开保存目录：%1</source>
        <translation>Cannot open the save folder: %1</translation>
    </message>
</context>
<context>
    <name>zelvo::ui::TransferSessionView</name>
    <message>
        <location filename="../ui/TransferSessionView.cpp" line="103"/>
        <source>正在发送文件：<byte value="xd"/>
</source>
        <translation>Sending:<byte value="xd"/>
</translation>
    </message>
    <message>
        <location filename="../ui/TransferSessionView.cpp" line="104"/>
        <source>正在接收文件：<byte value="xd"/>
</source>
        <translation>Receiving:<byte value="xd"/>
</translation>
    </message>
    <message>
        <location filename="../ui/TransferSessionView.cpp" line="139"/>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <location filename="../ui/TransferSessionView.cpp" line="175"/>
        <source>%1 / %2 字节</source>
        <translation>%1 / %2 bytes</translation>
    </message>
    <message>
        <location filename="../ui/TransferSessionView.cpp" line="178"/>
        <source>速度 %1</source>
        <translation>Speed %1</translation>
    </message>
    <message>
        <location filename="../ui/TransferSessionView.cpp" line="180"/>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
</context>
</TS>
