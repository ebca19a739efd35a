<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>zelvo::ClientWindow</name>
    <message>
        <source>加密通道不可用，未连接</source>
        <translation>Encrypted lane unavailable; not connected</translation>
    </message>
    <message>
        <source>无法使用加密通道：%1
未发送任何文件。若要以明文传输，请用 --no-lane 启动。</source>
        <translation>Cannot use the encrypted lane: %1
Nothing was sent. To send in clear text, start with --no-lane.</translation>
    </message>
    <message>
        <source>服务器记录文件已损坏，未发送任何文件</source>
        <translation>Record of servers damaged; nothing sent</translation>
    </message>
    <message>
        <source>加密通道，配对码：%1</source>
        <translation>Encrypted lane, pairing code: %1</translation>
    </message>
    <message>
        <source>配对码：%1</source>
        <translation>Pairing code: %1</translation>
    </message>
    <message>
        <source>警告：此服务器以前有加密通道，现在没有（%1），文件以明文传输</source>
        <translation>Warning: this server had an encrypted lane before and has none now (%1); files go in clear text</translation>
    </message>
    <message>
        <source>服务器身份已改变，未发送任何文件</source>
        <translation>Server identity changed; nothing sent</translation>
    </message>
    <message>
        <source>服务器的身份与记录的不同。
记录的指纹：%1
现在的指纹：%2
若服务器确实重装过，可在右键菜单中选择“忘记此服务器的密钥”后再连接。</source>
        <translation>The server's identity differs from the recorded one.
Recorded fingerprint: %1
Presented fingerprint: %2
If the server was really set up anew, choose "Forget this server's key" in the context menu and connect again.</translation>
    </message>
    <message>
        <source>忘记此服务器的密钥</source>
        <translation>Forget this server's key</translation>
    </message>
    <message>
        <source>无法忘记%1的密钥：%2</source>
        <translation>Cannot forget the key of %1: %2</translation>
    </message>
    <message>
        <source>没有记录%1的密钥</source>
        <translation>No key was recorded for %1</translation>
    </message>
    <message>
        <source>已忘记%1的密钥，下次连接时重新记录</source>
        <translation>Forgot the key of %1; the next connect records it anew</translation>
    </message>
    <message>
        <source>:/assets/picture2.jpg</source>
        <translation>:/assets/picture2-en.jpg</translation>
    </message>
    <message>
        <source>:/assets/picture3.jpg</source>
        <translation>:/assets/picture3-en.jpg</translation>
    </message>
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
    <message>
        <location filename="../client/ClientWindow.cpp" line="320"/>
        <source>连接被拒绝（该端口无人监听）：%1</source>
        <translation>Connection refused (nobody listens on that port): %1</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="322"/>
        <source>找不到该主机：%1</source>
        <translation>No such host: %1</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="324"/>
        <source>连接超时：%1</source>
        <translation>Connection timed out: %1</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="326"/>
        <source>网络不可达：%1</source>
        <translation>Network unreachable: %1</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="332"/>
        <source>无法连接：%1</source>
        <translation>Cannot connect: %1</translation>
    </message>
    <message>
        <location filename="../client/ClientWindow.cpp" line="332"/>
        <source>无法连接：%1（%2）</source>
        <translation>Cannot connect: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>zelvo::DropExpander</name>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="21"/>
        <source>找不到：</source>
        <translation>Not found: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="22"/>
        <source>文件夹是空的：</source>
        <translation>Folder is empty: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="23"/>
        <source>不是普通文件：</source>
        <translation>Not a regular file: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="24"/>
        <source>命名管道，已跳过：</source>
        <translation>Named pipe (FIFO), skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="25"/>
        <source>套接字，已跳过：</source>
        <translation>Socket, skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="26"/>
        <source>设备文件，已跳过：</source>
        <translation>Device file, skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="27"/>
        <source>无法读取的文件夹，已跳过（%1）：</source>
        <translation>Folder cannot be read (%1), skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="28"/>
        <source>无法读取，已跳过（%1）：</source>
        <translation>Cannot be read (%1), skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="29"/>
        <source>循环的符号链接，已跳过：</source>
        <translation>Symbolic link loop, skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="30"/>
        <source>指向不存在目标的符号链接，已跳过：</source>
        <translation>Symbolic link to nothing, skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/DropExpander.cpp" line="31"/>
        <source>指向文件夹外的符号链接，已跳过：</source>
        <translation>Symbolic link leading outside the folder, skipped: </translation>
    </message>
</context>
<context>
    <name>zelvo::FileReceiver</name>
    <message>
        <location filename="../protocol/FileReceiver.cpp" line="95"/>
        <source>收到的文件名不是有效的 GBK 文字，不接收：</source>
        <translation>Received file name is not valid GBK text, refused: </translation>
    </message>
    <message>
        <location filename="../protocol/FileReceiver.cpp" line="101"/>
        <source>%1，不接收</source>
        <translation>%1, refused</translation>
    </message>
    <message>
        <location filename="../protocol/FileReceiver.cpp" line="127"/>
        <source>文件名太长，不接收：</source>
        <translation>File name too long, refused: </translation>
    </message>
    <message>
        <location filename="../protocol/FileReceiver.cpp" line="195"/>
        <source>收到 %1 字节没有文件名的数据，已丢弃</source>
        <translation>Received %1 bytes without a file name, discarded</translation>
    </message>
    <message>
        <location filename="../protocol/FileReceiver.cpp" line="196"/>
        <source>收到结束消息，但之前没有文件名，未写入文件</source>
        <translation>Received an end message without a file name before it, no file written</translation>
    </message>
    <message>
        <location filename="../protocol/FileReceiver.cpp" line="200"/>
        <source>文件不完整（收到 %1 字节，应为 %2 字节），已丢弃：</source>
        <translation>File incomplete (received %1 bytes, expected %2 bytes), discarded: </translation>
    </message>
    <message>
        <source>没有收到文件大小，已丢弃：</source>
        <translation>No file size came, discarded: </translation>
    </message>
    <message>
        <source>发送方无法读取这个文件，未接收：</source>
        <translation>The sender could not read this file, not received: </translation>
    </message>
    <message>
        <source>收到的文件大小无法识别，已丢弃：</source>
        <translation>The received file size cannot be read, discarded: </translation>
    </message>
    <message>
        <source>收到的数据多于文件大小（应为 %1 字节），已丢弃：</source>
        <translation>More data came than the file size (%1 bytes), discarded: </translation>
    </message>
    <message>
        <source>消息连在一起到达，无法确定文件内容从哪里开始，已丢弃：</source>
        <translation>Messages arrived joined and where the content starts is uncertain, discarded: </translation>
    </message>
    <message>
        <source>没有收到文件的结束消息，已丢弃：</source>
        <translation>The file's end message never came, discarded: </translation>
    </message>
</context>
<context>
    <name>zelvo::SaveTarget</name>
    <message>
        <location filename="../storage/SaveTarget.cpp" line="80"/>
        <source>没有设置保存目录，无法接收：</source>
        <translation>No save folder set, cannot receive: </translation>
    </message>
    <message>
        <location filename="../storage/SaveTarget.cpp" line="91"/>
        <source>文件名太长，不接收：</source>
        <translation>File name too long, refused: </translation>
    </message>
    <message>
        <location filename="../storage/SaveTarget.cpp" line="118"/>
        <source>保存目录中已有同名的文件夹，不接收：</source>
        <translation>A folder with this name already exists in the save folder, refused: </translation>
    </message>
    <message>
        <location filename="../storage/SaveTarget.cpp" line="54"/>
        <source>无法写入保存目录（%1）：%2</source>
        <translation>Cannot write to the save folder (%1): %2</translation>
    </message>
    <message>
        <location filename="../storage/SaveTarget.cpp" line="59"/>
        <source>写入文件失败（%1）：%2</source>
        <translation>Writing the file failed (%1): %2</translation>
    </message>
    <message>
        <location filename="../storage/SaveTarget.cpp" line="170"/>
        <source>无法保存文件（%1）：%2</source>
        <translation>Cannot save the file (%1): %2</translation>
    </message>
    <message>
        <location filename="../storage/SaveTarget.cpp" line="142"/>
        <source>磁盘空间不足：需要 %1，可用 %2，未接收：%3</source>
        <translation>Not enough disk space: %1 needed, %2 available, not received: %3</translation>
    </message>
</context>
<context>
    <name>zelvo::FileSender</name>
    <message>
        <location filename="../protocol/FileSender.cpp" line="133"/>
        <source>找不到文件，已跳过：</source>
        <translation>File not found, skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/FileSender.cpp" line="135"/>
        <source>不是普通文件，已跳过：</source>
        <translation>Not a regular file, skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/FileSender.cpp" line="138"/>
        <source>无法打开文件，已跳过：%1（%2）</source>
        <translation>Cannot open the file, skipped: %1 (%2)</translation>
    </message>
    <message>
        <location filename="../protocol/FileSender.cpp" line="150"/>
        <source>队列中的文件名为空，已跳过：</source>
        <translation>Empty file name in the queue, skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/FileSender.cpp" line="155"/>
        <source>文件名含有无法用 GBK 表示的字符，已跳过：</source>
        <translation>File name has characters GBK cannot represent, skipped: </translation>
    </message>
    <message>
        <location filename="../protocol/FileSender.cpp" line="300"/>
        <source>文件在发送过程中大小改变（宣布 %1 字节，发送了 %2 字节）：</source>
        <translation>File changed size while being sent (announced %1 bytes, sent %2 bytes): </translation>
    </message>
</context>
<context>
    <name>zelvo::LaneReceiver</name>
    <message>
        <source>连接中断，已丢弃未收完的文件：</source>
        <translation>Connection lost, the unfinished file was discarded: </translation>
    </message>
    <message>
        <source>对方发来的数据有误，已断开：</source>
        <translation>The other side sent bad data, disconnected: </translation>
    </message>
    <message>
        <source>上一个文件还没有结束，新文件就开始了</source>
        <translation>A new file began before the previous one ended</translation>
    </message>
    <message>
        <source>文件编号没有递增</source>
        <translation>The file number did not go up</translation>
    </message>
    <message>
        <source>文件从未约定的位置开始</source>
        <translation>The file began at a position that was not agreed</translation>
    </message>
    <message>
        <source>%1，不接收</source>
        <translation>%1, not accepted</translation>
    </message>
    <message>
        <source>收到的数据不属于正在接收的文件</source>
        <translation>Data arrived for no file being received</translation>
    </message>
    <message>
        <source>收到的数据多于文件大小：</source>
        <translation>More data arrived than the file's size: </translation>
    </message>
    <message>
        <source>收到的结束帧没有对应的文件</source>
        <translation>An end frame arrived for no file</translation>
    </message>
    <message>
        <source>文件不完整（收到 %1 字节，应为 %2 字节）：</source>
        <translation>Incomplete file (received %1 bytes, expected %2 bytes): </translation>
    </message>
    <message>
        <source>文件内容的校验值不符，已丢弃：</source>
        <translation>The file's content hash does not match, discarded: </translation>
    </message>
    <message>
        <source>上一个文件还没有结束，就询问了续传</source>
        <translation>A resume query came before the previous file ended</translation>
    </message>
    <message>
        <source>收到的续传回答不对应任何询问</source>
        <translation>A resume answer arrived for no query</translation>
    </message>
    <message>
        <source>收到的回执不对应任何已发送的文件</source>
        <translation>A receipt arrived for no file sent</translation>
    </message>
    <message>
        <source>发送方无法读取这个文件，未接收：</source>
        <translation>The sender could not read this file, not received: </translation>
    </message>
    <message>
        <source>对方关闭了连接，未收完的部分已保留，可续传：</source>
        <translation>The other side closed the connection; the part received is kept for resuming: </translation>
    </message>
    <message>
        <source>对方关闭了连接，已丢弃未收完的文件：</source>
        <translation>The other side closed the connection, the unfinished file was discarded: </translation>
    </message>
</context>
<context>
    <name>zelvo::LaneSender</name>
    <message>
        <source>无法读取文件，已跳过：</source>
        <translation>Cannot read the file, skipped: </translation>
    </message>
    <message>
        <source>文件名无法通过连接发送，已跳过：</source>
        <translation>The file name cannot go over the connection, skipped: </translation>
    </message>
    <message>
        <source>文件在发送时变短或无法读取，已放弃：</source>
        <translation>The file became shorter or unreadable while being sent, given up: </translation>
    </message>
    <message>
        <source>对方未接收%1：%2</source>
        <translation>The other side did not accept %1: %2</translation>
    </message>
    <message>
        <source>文件两次发送后内容校验值仍不符，已放弃：</source>
        <translation>The file's content hash did not match after two sends, given up: </translation>
    </message>
</context>
<context>
    <name>zelvo::ReceivedName</name>
    <message>
        <source>收到的文件名含有改变文字方向的字符</source>
        <translation>the received file name holds characters that change the direction of text</translation>
    </message>
    <message>
        <location filename="../protocol/ReceivedName.cpp" line="32"/>
        <source>收到的文件名为空</source>
        <translation>Received file name is empty</translation>
    </message>
    <message>
        <location filename="../protocol/ReceivedName.cpp" line="34"/>
        <source>收到的文件名含有控制字符</source>
        <translation>Received file name contains control characters</translation>
    </message>
    <message>
        <location filename="../protocol/ReceivedName.cpp" line="39"/>
        <source>收到的文件名带有盘符：</source>
        <translation>Received file name has a drive letter: </translation>
    </message>
    <message>
        <location filename="../protocol/ReceivedName.cpp" line="42"/>
        <source>收到的文件名含有空的路径部分：</source>
        <translation>Received file name has an empty path part: </translation>
    </message>
    <message>
        <location filename="../protocol/ReceivedName.cpp" line="44"/>
        <source>收到的文件名含有“.”或“..”：</source>
        <translation>Received file name contains &quot;.&quot; or &quot;..&quot;: </translation>
    </message>
    <message>
        <location filename="../protocol/ReceivedName.cpp" line="46"/>
        <source>收到的文件名太长</source>
        <translation>Received file name is too long</translation>
    </message>
</context>
<context>
    <name>zelvo::SaveFolderPath</name>
    <message>
        <source>保存目录是主文件夹本身，无法接收（请选择其中的一个文件夹）：</source>
        <translation>the save folder is the home folder itself, nothing is received there (choose a folder inside it): </translation>
    </message>
    <message>
        <location filename="../storage/SaveFolderPath.cpp" line="132"/>
        <source>文件夹不在保存目录之内或不是文件夹，不接收：</source>
        <translation>Folder is outside the save folder or not a folder, refused: </translation>
    </message>
    <message>
        <location filename="../storage/SaveFolderPath.cpp" line="145"/>
        <source>保存目录不存在，无法接收：</source>
        <translation>Save folder does not exist, cannot receive: </translation>
    </message>
    <message>
        <location filename="../storage/SaveFolderPath.cpp" line="135"/>
        <source>无法打开保存目录（%1），无法接收：%2</source>
        <translation>Cannot open the save folder (%1), cannot receive: %2</translation>
    </message>
    <message>
        <location filename="../storage/SaveFolderPath.cpp" line="152"/>
        <source>无法打开文件夹：%1（%2）</source>
        <translation>Cannot open folder: %1 (%2)</translation>
    </message>
    <message>
        <location filename="../storage/SaveFolderPath.cpp" line="187"/>
        <source>无法创建文件夹：%1（%2）</source>
        <translation>Cannot create folder: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>zelvo::ServerWindow</name>
    <message>
        <source>加密通道，配对码：%1</source>
        <translation>Encrypted lane, pairing code: %1</translation>
    </message>
    <message>
        <source>配对码：%1</source>
        <translation>Pairing code: %1</translation>
    </message>
    <message>
        <source>没有加密通道，文件以明文传输：%1</source>
        <translation>No encrypted lane, files go in clear text: %1</translation>
    </message>
    <message>
        <source>本机在局域网中的名称：%1</source>
        <translation>Name on the local network: %1</translation>
    </message>
    <message>
        <source>:/assets/picture2.jpg</source>
        <translation>:/assets/picture2-en.jpg</translation>
    </message>
    <message>
        <source>:/assets/picture3.jpg</source>
        <translation>:/assets/picture3-en.jpg</translation>
    </message>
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
        <location filename="../server/ServerWindow.cpp" line="229"/>
        <source>已连接 [IP：%1端口：%2]</source>
        <translation>Connected to %1, port %2</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="240"/>
        <location filename="../server/ServerWindow.cpp" line="322"/>
        <source>无连接</source>
        <translation>No connection</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="187"/>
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
        <location filename="../server/ServerWindow.cpp" line="334"/>
        <source>修改保存目录</source>
        <translation>Change save folder</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="187"/>
        <source>请等待文件接收完毕再操作</source>
        <translation>Please wait until the file has been received</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="234"/>
        <source>端口%1被占用，无法等待连接</source>
        <translation>Port %1 in use; not listening</translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="266"/>
        <source>Zelvo服务端IP:</source>
        <translation>Zelvo server IP: </translation>
    </message>
    <message>
        <location filename="../server/ServerWindow.cpp" line="270"/>
        <source>Zelvo传输服务端</source>
        <translation>Zelvo Transfer Server</translation>
    </message>
</context>
<context>
    <name>zelvo::SystemErrorText</name>
    <message>
        <location filename="../storage/SystemErrorText.cpp" line="13"/>
        <source>磁盘空间不足</source>
        <translation>disk full</translation>
    </message>
    <message>
        <location filename="../storage/SystemErrorText.cpp" line="16"/>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <location filename="../storage/SystemErrorText.cpp" line="18"/>
        <source>文件系统是只读的</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <location filename="../storage/SystemErrorText.cpp" line="20"/>
        <source>文件夹不存在</source>
        <translation>folder does not exist</translation>
    </message>
    <message>
        <location filename="../storage/SystemErrorText.cpp" line="23"/>
        <source>打开的文件太多</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <location filename="../storage/SystemErrorText.cpp" line="25"/>
        <source>超出磁盘配额</source>
        <translation>disk quota exceeded</translation>
    </message>
    <message>
        <location filename="../storage/SystemErrorText.cpp" line="27"/>
        <source>文件名太长</source>
        <translation>file name too long</translation>
    </message>
</context>
<context>
    <name>zelvo::ui::ProgressCaption</name>
    <message>
        <location filename="../ui/ProgressCaption.cpp" line="14"/>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>%1/%2 个文件</source>
        <translation>%1/%2 files</translation>
    </message>
</context>
<context>
    <name>zelvo::TransferSession</name>
    <message>
        <location filename="../protocol/TransferSession.cpp" line="20"/>
        <source>60 秒没有收到数据，已放弃接收：</source>
        <translation>No data for 60 seconds, receiving abandoned: </translation>
    </message>
    <message>
        <source>文件夹未保留：文件夹中的文件以各自的文件名发送，重名的加了编号</source>
        <translation>Folders not kept: their files go under their own names, a repeated name with a number</translation>
    </message>
    <message>
        <source>对方会把文件名中的“\”当作文件夹：这些文件名中的“\”已改为“_”发送，重名的加了编号</source>
        <translation>The other side takes “\” in a file name for a folder: such names went with “_” in its place, a repeated name with a number</translation>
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
        <source>续传 </source>
        <translation>Resumed </translation>
    </message>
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
    <message>
        <source>已完成 %1 / %2 个文件</source>
        <translation>%1 of %2 files done</translation>
    </message>
    <message>
        <source>全部剩余 %1</source>
        <translation>All files: %1 left</translation>
    </message>
</context>
<context>
    <name>zelvo::ui::TrayKeeper</name>
    <message>
        <source>关闭时保留在托盘</source>
        <translation>Keep in Tray When Closed</translation>
    </message>
    <message>
        <source>登录时启动</source>
        <translation>Start at Login</translation>
    </message>
    <message>
        <source>桌面没有系统托盘，无法保留在托盘</source>
        <translation>The desktop has no system tray to keep the window in</translation>
    </message>
    <message>
        <source>显示窗口</source>
        <translation>Show Window</translation>
    </message>
    <message>
        <source>发送文件…</source>
        <translation>Send Files…</translation>
    </message>
    <message>
        <source>打开保存目录</source>
        <translation>Open Save Folder</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>收到：%1</source>
        <translation>Received: %1</translation>
    </message>
</context>
<context>
    <name>zelvo::PeerTrustStore</name>
    <message>
        <source>无法读取服务器记录文件 %1：%2</source>
        <translation>cannot read the record of servers %1: %2</translation>
    </message>
    <message>
        <source>服务器记录文件 %1 第 %2 行已损坏；请修复或删除该文件</source>
        <translation>the record of servers %1 is damaged at line %2; repair or remove the file</translation>
    </message>
</context>
<context>
    <name>zelvo::LaneServerUnit</name>
    <message>
        <source>不在允许的网络内</source>
        <translation>not in an allowed network</translation>
    </message>
    <message>
        <source>已有 %1 条加密通道</source>
        <translation>already %1 lanes</translation>
    </message>
    <message>
        <source>来自此地址的加密通道已有 %1 条</source>
        <translation>already %1 lanes from this address</translation>
    </message>
    <message>
        <source>%1 毫秒内未完成 TLS 握手</source>
        <translation>no TLS handshake within %1 ms</translation>
    </message>
    <message>
        <source>连接后 %1 毫秒内未收到问候</source>
        <translation>no hello within %1 ms of the connect</translation>
    </message>
    <message>
        <source>拒绝了来自 %1 的加密通道：%2</source>
        <translation>refused a lane from %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>（另有 %n 次拒绝未记录）</source>
        <translation>
            <numerusform> (and %n more refusal not logged)</numerusform>
            <numerusform> (and %n more refusals not logged)</numerusform>
        </translation>
    </message>
</context>
</TS>
